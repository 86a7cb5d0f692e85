// The command lines of `quillora` and `quillora-convert`, run as a shell runs them: what
// they print, where, and with which exit status. None of these needs a window.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';

const QUILLORA = join(process.cwd(), 'build', 'quillora');
const CONVERT = join(process.cwd(), 'build', 'quillora-convert');
const version = /^CMAKE_PROJECT_VERSION:STATIC=(.*)$/m.exec(readFileSync('build/CMakeCache.txt', 'utf8'))![1];

// No display of any kind unless a case names one.
const bare: NodeJS.ProcessEnv = { PATH: process.env.PATH, HOME: process.env.HOME, LANG: 'C.UTF-8' };

function exec(binary: string, args: string[], options: { env?: NodeJS.ProcessEnv; input?: string; cwd?: string } = {}) {
  const r = spawnSync(binary, args, { env: options.env ?? bare, input: options.input, cwd: options.cwd, encoding: 'utf8', timeout: 20000 });
  return { status: r.status, signal: r.signal, stdout: r.stdout, stderr: r.stderr };
}

const dir = mkdtempSync(join(tmpdir(), 'quillora-cli-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

describe('quillora', () => {
  it.each([
    { args: ['--help'], env: bare, status: 0, stdout: /Usage:[\s\S]*--version[\s\S]*Exit status:/, stderr: /^$/ },
    { args: ['--version'], env: bare, status: 0, stdout: new RegExp(`^quillora ${version.replace(/\./g, '\\.')}\\n$`), stderr: /^$/ },
    { args: ['--no-such-option'], env: bare, status: 2, stdout: /^$/, stderr: /^quillora: Unknown option --no-such-option[^\n]*\n$/ },
    { args: ['--no-such-option'], env: { ...bare, DISPLAY: ':1999' }, status: 2, stdout: /^$/, stderr: /^quillora: Unknown option/ },
    { args: ['note.md'], env: bare, status: 1, stdout: /^$/, stderr: /^quillora: cannot open display\n$/ },
    { args: [], env: { ...bare, DISPLAY: ':1999' }, status: 1, stdout: /^$/, stderr: /^quillora: cannot open display: :1999\n$/ },
  ])('$args with DISPLAY=$env.DISPLAY exits $status', ({ args, env, status, stdout, stderr }) => {
    const r = exec(QUILLORA, args, { env });
    expect(r.signal).toBeNull();
    expect({ status: r.status, stdout: r.stdout, stderr: r.stderr }).toEqual({
      status,
      stdout: expect.stringMatching(stdout),
      stderr: expect.stringMatching(stderr),
    });
  });
});

describe('quillora-convert', () => {
  const page = join(dir, 'page.html');
  writeFileSync(page, '<h1>Title</h1><p>Some <b>bold</b> text.</p>');
  const markdown = exec(CONVERT, [page]).stdout;
  const broken = join(dir, 'broken.docx');
  writeFileSync(broken, 'not a zip archive');
  mkdirSync(join(dir, 'folder.html'));
  writeFileSync(join(dir, 'README'), 'plain text');

  it('converts a file to standard output', () => {
    expect(markdown).toContain('# Title');
    expect(markdown).toContain('**bold**');
  });

  it.each([
    { name: 'help', args: ['--help'], status: 0, stdout: /usage: quillora-convert[\s\S]*Exit status:[\s\S]*5 {2}the output/ },
    { name: 'version', args: ['--version'], status: 0, stdout: new RegExp(`^quillora-convert ${version.replace(/\./g, '\\.')}\\n$`) },
    { name: 'an unknown option', args: ['--bogus', page], status: 2, stderr: /unknown option --bogus/ },
    { name: 'no input', args: [], status: 2, stderr: /no input named/ },
    { name: 'two inputs', args: [page, page], status: 2, stderr: /only one input/ },
    { name: 'standard input without --kind', args: ['-'], status: 2, stderr: /needs --kind/ },
    { name: '--kind without a value', args: [page, '--kind'], status: 2, stderr: /--kind needs a value/ },
    { name: 'an unsupported kind', args: [page, '--kind', 'pdf'], status: 3, stderr: /^Unsupported format: \.pdf\n$/ },
    { name: 'a file without extension', args: [join(dir, 'README')], status: 3, stderr: /^Unsupported format: \.\n$/ },
    { name: 'a missing file', args: [join(dir, 'missing.html')], status: 1, stderr: /^Cannot read / },
    { name: 'a folder', args: [join(dir, 'folder.html')], status: 1, stderr: /not a regular file/ },
    { name: 'a damaged document', args: [broken], status: 4, stderr: /./ },
  ])('$name: exit $status', ({ args, status, stdout, stderr }) => {
    const r = exec(CONVERT, args);
    expect(r.status).toBe(status);
    if (stdout) expect(r.stdout).toMatch(stdout);
    if (stderr) {
      expect(r.stderr).toMatch(stderr);
      if (status !== 0) expect(r.stdout).toBe('');
    }
  });

  it('reads standard input with "-" and --kind, in either option spelling', () => {
    const html = readFileSync(page, 'utf8');
    for (const args of [['-', '--kind', 'html'], ['--kind=HTML', '-'], ['-k', 'htm', '-o', '-', '-']]) {
      const r = exec(CONVERT, args, { input: html });
      expect({ status: r.status, stdout: r.stdout }).toEqual({ status: 0, stdout: markdown });
    }
  });

  it('writes -o FILE whole, replaces it only on success, and leaves no temporary file', () => {
    const out = join(dir, 'out', 'page.md');
    mkdirSync(join(dir, 'out'));
    const ok = exec(CONVERT, [page, '-o', out]);
    expect({ status: ok.status, stdout: ok.stdout, stderr: ok.stderr }).toEqual({ status: 0, stdout: '', stderr: '' });
    expect(readFileSync(out, 'utf8')).toBe(markdown);

    // A relative output name lands beside the working folder, from standard input too.
    const relative = exec(CONVERT, ['--kind', 'html', '--output=again.md', '-'], { input: '<p>again</p>', cwd: join(dir, 'out') });
    expect(relative.status).toBe(0);
    expect(readFileSync(join(dir, 'out', 'again.md'), 'utf8')).toContain('again');

    // A failed conversion leaves the earlier output as it was.
    expect(exec(CONVERT, [broken, '-o', out]).status).toBe(4);
    expect(readFileSync(out, 'utf8')).toBe(markdown);
    expect(readdirSync(join(dir, 'out')).sort()).toEqual(['again.md', 'page.md']);

    // An output that cannot be written is its own status, and nothing is created.
    const unwritable = exec(CONVERT, [page, '-o', join(dir, 'no-such-folder', 'page.md')]);
    expect(unwritable.status).toBe(5);
    expect(unwritable.stderr).toMatch(/^Cannot write .*no-such-folder/);
    expect(readdirSync(dir)).not.toContain('no-such-folder');
  });
});
