// Links in the real window, over a small folder of interlinked documents: an anchor inside a
// document, a link to another document at its anchor, back and forward with the keyboard and
// the mouse's back button, and the links that must open nothing.
import { execFile } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, quitAll, type App } from './harness';

const filler = (n: number) => Array.from({ length: n }, (_, i) => `Paragraph ${i + 1} of filler text, long enough to wrap in the column.`).join('\n\n');

describe('links between documents', () => {
  let app: App;
  let dir: string;
  let outside: string;
  beforeAll(async () => {
    // A document outside every allowed folder: a sibling of the temporary home.
    const elsewhere = mkdtempSync(join(tmpdir(), 'quillora-elsewhere-'));
    outside = join(elsewhere, 'secret.md');
    writeFileSync(outside, '# Secret\n');
    const guide = [
      '# Guide',
      '[Options](#options) · [missing](missing.md) · [outside](' + encodeURI(outside) + ') · [report](report.pdf)',
      filler(30),
      'Read about [streams](stream.md#events) and [the API](../api/fs.md#fsreadfilepath-options-callback).',
      filler(30),
      '## Options',
      filler(40),
    ].join('\n\n');
    const stream = ['# Streams', filler(40), '## Events', filler(40)].join('\n\n');
    const fsApi = ['# fs', filler(20), '## fs.readFile(path[, options], callback)', filler(30)].join('\n\n');
    app = await launchApp({
      files: {
        'Documents/manual/guide/guide.md': guide,
        'Documents/manual/guide/stream.md': stream,
        'Documents/manual/api/fs.md': fsApi,
        'Documents/manual/guide/report.pdf': '%PDF-1.4\n',
      },
    });
    dir = join(app.home, 'Documents', 'manual');
    app.setDialogAnswers([join(dir, 'guide', 'guide.md')]);
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
    await app.keys('ctrl+o');
    await shown(join(dir, 'guide', 'guide.md'));
  });
  afterAll(quitAll);

  const shown = (path: string) =>
    app.waitFor(`return document.querySelector('.preview-pane')?.getAttribute('data-path') === arguments[0]`, path, 10000, path);
  const scrollTop = () => app.exec<number>(`return document.querySelector('.rendered-scroll').scrollTop`);
  /** Waits until the heading with this text is at the top of the document pane. */
  const headingAtTop = (text: string) =>
    app.waitFor(
      `const h = [...document.querySelectorAll('.markdown-body h1, .markdown-body h2')].find((h) => h.textContent === arguments[0]);
       const s = document.querySelector('.rendered-scroll');
       return h && s.scrollTop > 0 && Math.abs(h.getBoundingClientRect().top - s.getBoundingClientRect().top) <= 2;`,
      `"${text}" at the top`,
      10000,
      text,
    );
  const state = () => app.exec<{ tabs: string[]; active: string | null }>(
    `const s = window.__quilloraWorkspace.state(); return { tabs: s.tabs.map((t) => t.path), active: s.activeTab };`,
  );
  const noticeText = () => app.exec<string[]>(`return [...document.querySelectorAll('.notice:not(.is-leaving) .notice-text')].map((n) => n.textContent)`);

  it('scrolls an anchor inside the document to its heading, which keeps no id, and Alt+Left goes back', async () => {
    await app.click('.markdown-body a[href="#options"]');
    await headingAtTop('Options');
    expect(await app.exec(`return document.querySelectorAll('.markdown-body [id]').length`)).toBe(0);
    await app.keys('alt+Left');
    await app.waitFor(`return document.querySelector('.rendered-scroll').scrollTop === 0`, 'the top again');
  });

  it('opens a relative link in a tab at its anchor, and returns to the same position with Alt+Left', async () => {
    const link = '.markdown-body a[href="stream.md#events"]';
    await app.exec(`document.querySelector(arguments[0]).scrollIntoView({ block: 'center' })`, link);
    const before = await scrollTop();
    expect(before).toBeGreaterThan(0);
    await app.click(link);
    await shown(join(dir, 'guide', 'stream.md'));
    await headingAtTop('Events');
    expect(await state()).toEqual({ tabs: [join(dir, 'guide', 'guide.md'), join(dir, 'guide', 'stream.md')], active: join(dir, 'guide', 'stream.md') });
    await app.screenshot('links-followed');

    await app.keys('alt+Left');
    await shown(join(dir, 'guide', 'guide.md'));
    await app.waitFor(`return document.querySelector('.rendered-scroll').scrollTop === arguments[0]`, 'the same position', 10000, before);
    await app.keys('alt+Right');
    await shown(join(dir, 'guide', 'stream.md'));
    await headingAtTop('Events');
  });

  it('goes back with the mouse back button', async () => {
    const { stdout } = await promisify(execFile)('xdotool', ['click', '8'], { env: app.env });
    expect(stdout).toBe('');
    await shown(join(dir, 'guide', 'guide.md'));
  });

  it('opens a Ctrl+clicked link in a background tab after the active one', async () => {
    await app.exec(`document.querySelector('.rendered-scroll').scrollTop = 0`);
    const link = '.markdown-body a[href^="../api/fs.md"]';
    await app.exec(`document.querySelector(arguments[0]).scrollIntoView({ block: 'center' })`, link);
    await promisify(execFile)('xdotool', ['keydown', 'ctrl'], { env: app.env });
    try {
      await app.click(link);
    } finally {
      await promisify(execFile)('xdotool', ['keyup', 'ctrl'], { env: app.env });
    }
    const api = join(dir, 'api', 'fs.md');
    await app.waitFor(`return window.__quilloraWorkspace.state().tabs.some((t) => t.path === arguments[0])`, 'the background tab', 10000, api);
    expect(await state()).toEqual({
      tabs: [join(dir, 'guide', 'guide.md'), api, join(dir, 'guide', 'stream.md')],
      active: join(dir, 'guide', 'guide.md'),
    });
    // Shown later, it opens at its anchor.
    await app.click(`.tab[data-path="${api}"] .tab-name`);
    await shown(api);
    await headingAtTop('fs.readFile(path[, options], callback)');
    await app.click(`.tab[data-path="${join(dir, 'guide', 'guide.md')}"] .tab-name`);
    await shown(join(dir, 'guide', 'guide.md')).catch(async (err) => {
      await app.screenshot('links-debug');
      throw new Error(`${err} ${JSON.stringify(await state())}`);
    });
  });

  it('refuses a link outside the allowed folders and tells why a missing target opens nothing', async () => {
    const before = await state();
    await app.exec(`document.querySelector('.rendered-scroll').scrollTop = 0`);
    await app.click(`.markdown-body a[href="${encodeURI(outside)}"]`);
    await app.waitFor(`return [...document.querySelectorAll('.notice-text')].some((n) => n.textContent.startsWith('Access denied: '))`, 'the refusal');
    await app.click('.markdown-body a[href="missing.md"]');
    const missing = `File not found: ${join(dir, 'guide', 'missing.md')}`;
    await app.waitFor(`return [...document.querySelectorAll('.notice-text')].some((n) => n.textContent === arguments[0])`, 'the notice', 10000, missing);
    expect(await noticeText()).toEqual([`Access denied: ${outside} is outside the allowed folders`, missing]);
    expect(await state()).toEqual(before);
    // The pointer still rests on the link: the status line says where it leads.
    expect(await app.exec(`return document.querySelector('.link-status')?.textContent`)).toBe(join(dir, 'guide', 'missing.md'));
    expect(await app.exec(`return document.querySelector('.notices').getAttribute('role')`)).toBe('status');
    await app.screenshot('links-refused');
  });

  it('offers a file of another kind to the default application and opens it when asked', async () => {
    const log = join(app.home, 'opened-files.txt');
    const bin = join(app.home, 'fake-viewer');
    writeFileSync(bin, `#!/bin/sh\necho "$1" >> "${log}"\n`);
    chmodSync(bin, 0o755);
    mkdirSync(join(app.home, '.local/share/applications'), { recursive: true });
    writeFileSync(
      join(app.home, '.local/share/applications/fake-viewer.desktop'),
      `[Desktop Entry]\nType=Application\nName=Fake Viewer\nExec=${bin} %f\nMimeType=application/pdf;\nNoDisplay=true\n`,
    );
    writeFileSync(join(app.home, '.config/mimeapps.list'), '[Default Applications]\napplication/pdf=fake-viewer.desktop\n');
    await app.click('.markdown-body a[href="report.pdf"]');
    await app.waitFor(`return !!document.querySelector('.notice .notice-action')`, 'the offer');
    expect(existsSync(log)).toBe(false);
    await app.screenshot('links-offer');
    await app.click('.notice .notice-action');
    const end = Date.now() + 10000;
    while (Date.now() < end && !existsSync(log)) await new Promise((r) => setTimeout(r, 100));
    expect(readFileSync(log, 'utf8').trim()).toBe(join(dir, 'guide', 'report.pdf'));
    expect(await app.exec('return location.origin')).toBe('quillora://localhost');

    // The opener hands on only regular files inside the allowed folders.
    const call = (path: string) =>
      app.execAsync<string>(
        `const done = arguments[arguments.length - 1];
         window.__quillora.invoke('opener_open_path', { path: arguments[0] }).then(() => done('opened'), (e) => done(e.message));`,
        path,
      );
    expect(await call(outside)).toBe(`Access denied: ${outside} is outside the allowed folders`);
    expect(await call(dir)).toBe(`Not a file: ${dir}`);
    expect(await call('relative.pdf')).toBe('opener_open_path needs an absolute path');
    expect(readFileSync(log, 'utf8').trim().split('\n')).toHaveLength(1);
  });
});
