// Start-up and files the window cannot open: the window appears when its page takes input,
// so a shortcut pressed at once is not lost; files handed over on a command line or chosen in
// the open dialog that cannot be opened are named in a notice (and on standard error for
// command lines) instead of being ignored.
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { SHOTS_DIR, launchApp, launchPlain, quitAll, type App } from './harness';

const run = promisify(execFile);

// A document outside the folders the app may read without being asked.
const outsideDir = mkdtempSync(join(tmpdir(), 'quillora-outside-'));
const outside = join(outsideDir, 'outside.md');
writeFileSync(outside, '# Outside\n');
afterAll(() => rmSync(outsideDir, { recursive: true, force: true }));

const FILES = {
  'Documents/first.md': '# First\n',
  'Documents/notes.txt': 'plain text',
  'Documents/photo.png': 'not really a picture',
};

const OUTSIDE_LINE = "Quillora can't open outside.md — choose it with Open File to allow access";
const NOT_A_DOCUMENT = (name: string) => `${name} is not a document Quillora can show`;

describe('start-up', () => {
  it('takes a shortcut pressed as soon as the window appears, and names refused arguments on standard error', async () => {
    const home = mkdtempSync(join(tmpdir(), 'quillora-home-'));
    const plain = await launchPlain({
      home,
      files: FILES,
      args: [outside, join(home, 'Documents', 'notes.txt')],
      dialogAnswers: [join(home, 'Documents', 'first.md')],
    });
    try {
      // The window's first frame is the page, not an empty window.
      mkdirSync(SHOTS_DIR, { recursive: true });
      await run('import', ['-window', 'root', join(SHOTS_DIR, 'startup-first-frame.png')], { env: plain.env });
      await plain.keys('ctrl+o');
      await plain.waitForTitle('first');
      // The toolkit's own log lines ("... WARNING **: ...") aside, standard error holds one line per refused file.
      const lines = plain.stderr().split('\n').filter((l) => l && !l.includes(' **'));
      expect(lines).toEqual([OUTSIDE_LINE, NOT_A_DOCUMENT('notes.txt')]);
    } finally {
      await plain.quit();
      rmSync(home, { recursive: true, force: true });
    }
  });
});

describe('files that cannot be opened', () => {
  let app: App;
  const doc = (rel: string) => join(app.home, 'Documents', rel);
  const notices = () => app.exec<string[]>(`return [...document.querySelectorAll('.notice:not(.is-leaving) .notice-text')].map((n) => n.textContent)`);

  beforeAll(async () => {
    app = await launchApp({ files: FILES });
    app.setDialogAnswers([doc('notes.txt'), doc('photo.png')]);
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the welcome screen');
  });
  afterEach(() => app.exec(`document.querySelectorAll('.notice-close').forEach((b) => b.click())`));
  afterAll(quitAll);

  it('a second launch names each refused file on its standard error and in the window', async () => {
    const stderr = await app.secondLaunch([outside, doc('notes.txt'), doc('first.md')], app.home);
    expect(stderr.split('\n').filter((l) => l && !l.includes(' **'))).toEqual([OUTSIDE_LINE, NOT_A_DOCUMENT('notes.txt')]);
    await app.waitFor(`return document.querySelector('.preview-pane')?.getAttribute('data-path') === arguments[0]`, 'the document that can be opened', 10000, doc('first.md'));
    await app.waitFor(`return document.querySelectorAll('.notice').length === 2`, 'two notices');
    expect(await notices()).toEqual([OUTSIDE_LINE, NOT_A_DOCUMENT('notes.txt')]);
    await app.execAsync(`const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 400)));`);
    await app.screenshot('notices-refused-files');
  });

  it('a file of another kind chosen in the open dialog is named in a notice', async () => {
    for (const name of ['notes.txt', 'photo.png']) {
      await app.keys('ctrl+o');
      await app.waitFor(`return [...document.querySelectorAll('.notice-text')].some((n) => n.textContent === arguments[0])`, `the notice for ${name}`, 5000, NOT_A_DOCUMENT(name));
    }
    expect(await app.exec(`return window.__quilloraWorkspace.state().tabs.map((t) => t.name)`)).toEqual(['first.md']);
  });
});
