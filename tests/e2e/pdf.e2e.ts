// PDF export in the real window: Ctrl+P and the tree's context menu, with the save dialog's
// answers given through the dialog seam; the written files are read with poppler's tools.
import { execFile } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, quitAll, SHOTS_DIR, type App } from './harness';

const run = promisify(execFile);
const home = mkdtempSync(join(tmpdir(), 'quillora-home-'));
const docs = join(home, 'Documents');
const out = join(docs, 'out');
const locked = join(docs, 'locked');

/** About twenty A4 pages: sections of a heading and paragraphs of varied length, each numbered. */
function longDocument(): string {
  const parts = ['# Twenty pages\n'];
  const words = 'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor'.split(' ');
  for (let s = 1; s <= 26; s++) {
    parts.push(`## Section ${s}\n`);
    for (let p = 1; p <= 3 + (s % 3); p++) {
      const n = 30 + ((s * 7 + p * 13) % 70);
      const text = Array.from({ length: n }, (_, i) => words[(i + s + p) % words.length]).join(' ');
      parts.push(`Paragraph ${s}.${p}: ${text}.\n`);
    }
  }
  return parts.join('\n');
}

const FILES = {
  'Documents/short.md': '# Short\n\nOne paragraph that fits on one page.\n',
  'Documents/long.md': longDocument(),
  'Documents/tree.md': '# From the tree\n\nExported from the context menu.\n',
  'Documents/picture.md': '# A picture\n\n![red](red.png)\n',
  // A red rectangle, 60 x 40.
  'Documents/red.png': Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAADwAAAAoAQMAAACYdQu8AAAABlBMVEX/AAD///9BHTQRAAAADUlEQVQY02NgGAX0AAABaAAB2bYVtAAAAABJRU5ErkJggg==',
    'base64',
  ),
};

const answers: string[] = [];
let app: App;

function answer(path: string): void {
  answers.push(path);
  app.setDialogAnswers(answers);
}

async function waitForFile(path: string, ms = 60000): Promise<void> {
  const end = Date.now() + ms;
  while (!existsSync(path) && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  expect(existsSync(path), `${path} written`).toBe(true);
}

async function pdfinfo(path: string): Promise<{ pages: number; size: string }> {
  const { stdout } = await run('pdfinfo', [path]);
  return { pages: Number(/^Pages:\s+(\d+)/m.exec(stdout)?.[1]), size: /^Page size:\s+(.*)$/m.exec(stdout)?.[1] ?? '' };
}

/** The darkest grey (0..1) in a band of rows of an image. */
async function darkest(image: string, crop: string): Promise<number> {
  const { stdout } = await run('convert', [image, '-colorspace', 'Gray', '-crop', crop, '+repage', '-format', '%[fx:minima]', 'info:']);
  return Number(stdout);
}

async function mean(image: string, crop: string): Promise<number> {
  const { stdout } = await run('convert', [image, '-colorspace', 'Gray', '-crop', crop, '+repage', '-format', '%[fx:mean]', 'info:']);
  return Number(stdout);
}

async function openDocument(name: string): Promise<void> {
  answer(join(docs, name));
  await app.keys('ctrl+o');
  await app.waitFor(
    `return document.querySelector('.preview-pane')?.dataset.path === arguments[0] && document.querySelector('.markdown-content > *')`,
    `${name} shown`,
    10000,
    join(docs, name),
  );
}

beforeAll(async () => {
  mkdirSync(out, { recursive: true });
  mkdirSync(locked, { recursive: true });
  chmodSync(locked, 0o555);
  // The default viewer of PDF files is a stand-in that notes what it was asked to open.
  const bin = join(home, 'fake-viewer');
  writeFileSync(bin, `#!/bin/sh\necho "$1" >> "${join(home, 'viewed.txt')}"\n`);
  chmodSync(bin, 0o755);
  mkdirSync(join(home, '.local/share/applications'), { recursive: true });
  writeFileSync(
    join(home, '.local/share/applications/fake-viewer.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Viewer\nExec=${bin} %u\nMimeType=application/pdf;\nNoDisplay=true\n`,
  );
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFileSync(join(home, '.config/mimeapps.list'), '[Default Applications]\napplication/pdf=fake-viewer.desktop\n');
  // Run as root, the app would write into the locked folder regardless of its mode: it runs
  // without the capability that overrides file permissions.
  let binary: string | undefined;
  if (process.getuid?.() === 0) {
    binary = join(home, 'quillora-unprivileged');
    writeFileSync(
      binary,
      `#!/bin/sh\nexec setpriv --bounding-set=-dac_override,-dac_read_search -- "${resolve('build/quillora')}" "$@"\n`,
    );
    chmodSync(binary, 0o755);
  }
  app = await launchApp({ home, files: FILES, binary });
  // Counts the save dialogs the page has asked for and heard back from.
  await app.exec(`window.__saveDialogs = 0;
    const plain = window.fetch;
    window.fetch = function (input, init) {
      const reply = plain.call(this, input, init);
      if (String(input).endsWith('/ipc/dialog_save')) reply.finally(() => window.__saveDialogs++);
      return reply;
    };`);
}, 60000);

const saveDialogs = () => app.exec<number>('return window.__saveDialogs');

afterAll(async () => {
  await quitAll();
});

describe('PDF export', () => {
  it('exports a short document as one A4 page numbered "1 / 1" and opens it in the viewer', async () => {
    await openDocument('short.md');
    const target = join(out, 'short.pdf');
    answer(target);
    await app.keys('ctrl+p');
    await waitForFile(target);
    const info = await pdfinfo(target);
    expect(info.pages).toBe(1);
    expect(info.size).toMatch(/^595\.\d+ x 841\.\d+ pts \(A4\)/);
    // The only text on the page is its number, 9 pt, centred at 105 mm on the baseline at 289.5 mm.
    const { stdout } = await run('pdftotext', ['-bbox', target, '-']);
    const words = [...stdout.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)];
    expect(words.map((w) => w[5]).join(' ')).toBe('1 / 1');
    const mm = 72 / 25.4;
    const [left, right] = [Number(words[0][1]), Number(words.at(-1)![3])];
    expect(Math.abs((left + right) / 2 - 105 * mm)).toBeLessThan(1);
    expect(Math.abs(Number(words[0][4]) - Number(words[0][2]) - 9)).toBeLessThan(1.5);
    expect(Number(words[0][4])).toBeGreaterThan(289.5 * mm);
    expect(Number(words[0][2])).toBeLessThan(289.5 * mm);
    await app.waitFor(`return !document.querySelector('.export-progress')`, 'the export to end');
    const viewed = join(home, 'viewed.txt');
    await waitForFile(viewed, 10000);
    expect(readFileSync(viewed, 'utf8').trim().replace(/^file:\/\//, '')).toBe(target);
  });

  it('exports twenty pages cut only between blocks, showing its progress meanwhile', async () => {
    await openDocument('long.md');
    const target = join(out, 'long.pdf');
    answer(target);
    await app.keys('ctrl+p');
    await app.waitFor(`return document.querySelector('.export-progress')`, 'the working indication', 30000);
    await app.screenshot('pdf-export-progress');
    // A second Ctrl+P while the export runs starts nothing: no further save dialog.
    const dialogs = await saveDialogs();
    await app.keys('ctrl+p');
    await waitForFile(target);
    await app.waitFor(`return !document.querySelector('.export-progress')`, 'the export to end', 60000);
    expect(await saveDialogs()).toBe(dialogs);
    const info = await pdfinfo(target);
    expect(info.pages).toBeGreaterThanOrEqual(15);

    // Every slice, as placed on its page: its first and last rows hold no ink, so no line of
    // text was cut between two pages.
    const slices = mkdtempSync(join(tmpdir(), 'quillora-slices-'));
    await run('pdfimages', ['-j', target, join(slices, 's')]);
    const files = readdirSync(slices).filter((f) => f.endsWith('.jpg')).sort();
    expect(files.length).toBe(info.pages);
    for (const f of files) {
      const img = join(slices, f);
      expect(await darkest(img, '0x3+0+0'), `top of ${f}`).toBeGreaterThan(0.85);
      const { stdout } = await run('identify', ['-format', '%h', img]);
      expect(await darkest(img, `0x3+0+${Number(stdout) - 3}`), `foot of ${f}`).toBeGreaterThan(0.85);
    }
    mkdirSync(SHOTS_DIR, { recursive: true });
    for (const f of readdirSync(SHOTS_DIR)) if (f.startsWith('pdf-long-')) rmSync(join(SHOTS_DIR, f));
    await run('pdftoppm', ['-png', '-r', '40', target, join(SHOTS_DIR, 'pdf-long')]);
  });

  it("prints the document's local images", async () => {
    await openDocument('picture.md');
    await app.waitFor(`return document.querySelector('.markdown-content img')?.complete`, 'the image');
    const target = join(out, 'picture.pdf');
    answer(target);
    await app.keys('ctrl+p');
    await waitForFile(target);
    const slices = mkdtempSync(join(tmpdir(), 'quillora-slices-'));
    await run('pdfimages', ['-j', target, join(slices, 's')]);
    const { stdout } = await run('convert', [join(slices, 's-000.jpg'), '-fx', 'r-g', '-format', '%[fx:maxima]', 'info:']);
    expect(Number(stdout)).toBeGreaterThan(0.8);
  });

  it('exports white pages under the dark theme', async () => {
    await openDocument('short.md');
    await app.exec(`document.documentElement.setAttribute('data-theme', 'dark')`);
    const paper = await app.exec<string>(`return getComputedStyle(document.querySelector('.markdown-body')).backgroundColor`);
    expect(paper).not.toBe('rgb(255, 255, 255)');
    const target = join(out, 'dark.pdf');
    answer(target);
    await app.keys('ctrl+p');
    await waitForFile(target);
    await run('pdftoppm', ['-png', '-r', '40', target, join(SHOTS_DIR, 'pdf-dark')]);
    const page = join(SHOTS_DIR, 'pdf-dark-1.png');
    expect(await mean(page, '100%x100%+0+0')).toBeGreaterThan(0.97);
    // Dark text on it.
    expect(await darkest(page, '100%x30%+0+0')).toBeLessThan(0.3);
    await app.exec(`document.documentElement.removeAttribute('data-theme')`);
  });

  it('writes nothing when the dialog is cancelled, and alerts when the folder is not writable', async () => {
    const before = readdirSync(out).length;
    const dialogs = await saveDialogs();
    answer('');
    await app.keys('ctrl+p');
    await app.waitFor(`return window.__saveDialogs === arguments[0]`, 'the cancelled dialog', 10000, dialogs + 1);
    const target = join(locked, 'short.pdf');
    answer(target);
    await app.keys('ctrl+p');
    // Nothing else is asked of the page until the alert is read: a script run would dismiss it.
    let alert = '';
    for (let i = 0; i < 300 && !alert; i++) {
      alert = await app.browser.getAlertText().catch(() => '');
      if (!alert) await new Promise((r) => setTimeout(r, 100));
    }
    expect(alert).toMatch(/^PDF export failed: PDF save failed: .+/);
    await app.browser.acceptAlert();
    expect(readdirSync(out).length).toBe(before);
    expect(readdirSync(locked)).toEqual([]);
  });

  it("exports a document that is not open from the tree's context menu", async () => {
    answer(docs);
    await app.keys('ctrl+shift+o');
    const row = `.tree-row[data-path="${join(docs, 'tree.md')}"]`;
    await app.waitFor(`return document.querySelector(arguments[0])`, 'the tree', 10000, row);
    await app.click(row, 3);
    await app.waitFor(`return document.querySelector('.context-item[data-action="export.pdf"]')`, 'the context menu');
    const target = join(out, 'tree.pdf');
    answer(target);
    await app.click('.context-item[data-action="export.pdf"]');
    await waitForFile(target);
    expect((await pdfinfo(target)).pages).toBe(1);
    const state = await app.exec<{ active: string; recent: string[] }>(
      `const s = window.__quilloraWorkspace.state(); return { active: s.activeTab, recent: s.recentFiles.map((r) => r.path) }`,
    );
    expect(state.active).toBe(join(docs, 'tree.md'));
    expect(state.recent).not.toContain(join(docs, 'tree.md'));
  });
});
