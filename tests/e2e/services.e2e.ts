// Native services in the real app: the access policy on reads and asset images, the dialog
// seam growing the scope, the second-launch hand-over, and links handed to the default
// handler.
import { mkdtempSync, readFileSync, existsSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { installFakeOpener, launchApp, quitAll, type App } from './harness';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

async function call(app: App, command: string, args: unknown): Promise<{ ok: boolean; value: unknown }> {
  return app.execAsync(
    `const [c, a, done] = arguments;
     window.__quillora.invoke(c, a).then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, value: e.message }));`,
    command,
    args,
  );
}

describe('native services', () => {
  let app: App;
  let outside: string;
  let opened: string;

  beforeAll(async () => {
    outside = mkdtempSync(join(tmpdir(), 'quillora-outside-'));
    writeFileSync(join(outside, 'outside.md'), '# outside');
    writeFileSync(join(outside, 'outside.png'), PNG);
    app = await launchApp({
      files: {
        'notes.md': '\uFEFF# Notes\n',
        '.hidden/secret.md': '# secret',
        'pics/图 1.png': PNG,
        'other/notes.md': '# other notes',
      },
    });
    opened = installFakeOpener(app.home);
  });
  afterAll(async () => {
    await quitAll();
    rmSync(outside, { recursive: true, force: true });
  });

  it('reads under HOME without the byte-order mark, refuses hidden and outside paths until chosen', async () => {
    expect(await call(app, 'fs_read_text', { path: join(app.home, 'notes.md') })).toEqual({ ok: true, value: '# Notes\n' });
    for (const path of [join(app.home, '.hidden/secret.md'), join(outside, 'outside.md')]) {
      const refused = await call(app, 'fs_read_text', { path });
      expect(refused.ok).toBe(false);
      expect(String(refused.value)).toMatch(/denied|not allowed|outside/i);
    }
    app.setDialogAnswers([join(app.home, '.hidden/secret.md'), join(outside, 'outside.md')]);
    expect(await call(app, 'dialog_open', { directory: false, multiple: false })).toEqual({
      ok: true,
      value: join(app.home, '.hidden/secret.md'),
    });
    expect(await call(app, 'dialog_open', { directory: false, multiple: false })).toEqual({
      ok: true,
      value: join(outside, 'outside.md'),
    });
    expect(await call(app, 'fs_read_text', { path: join(app.home, '.hidden/secret.md') })).toEqual({ ok: true, value: '# secret' });
    expect(await call(app, 'fs_read_text', { path: join(outside, 'outside.md') })).toEqual({ ok: true, value: '# outside' });
    // A cancelled dialog answers null.
    expect(await call(app, 'dialog_open', { directory: false })).toEqual({ ok: true, value: null });
  });

  it('serves asset images inside the scope only', async () => {
    const result = await app.execAsync<string[]>(
      `const [paths, done] = arguments;
       Promise.all(paths.map((p) => new Promise((resolve) => {
         const img = new Image();
         img.onload = () => resolve('loaded');
         img.onerror = () => resolve('failed');
         img.src = 'asset://localhost/' + encodeURIComponent(p);
       }))).then(done);`,
      [join(app.home, 'pics/图 1.png'), join(outside, 'outside.png'), join(app.home, 'notes.md')],
    );
    expect(result).toEqual(['loaded', 'failed', 'failed']);
  });

  it('refuses a path that a NUL byte would cut short', async () => {
    for (const [command, path] of [
      ['fs_read_text', '/etc/hostname\u0000/../..' + join(app.home, 'x')],
      ['fs_read_dir', '/etc\u0000/..' + app.home],
      ['fs_create_new', join(outside, 'made.md') + '\u0000/../../../../../..' + join(app.home, 'x')],
    ]) {
      const refused = await call(app, command, { path });
      expect(refused.ok, command).toBe(false);
      expect(String(refused.value)).toBe('Access denied: the path holds a NUL character');
    }
    expect(existsSync(join(outside, 'made.md'))).toBe(false);
  });

  it('keeps answering while a document refers to huge images, and refuses the oversized one', async () => {
    writeFileSync(join(app.home, 'pics/big.png'), PNG);
    truncateSync(join(app.home, 'pics/big.png'), 60 * 1024 * 1024); // streamed, not read whole
    writeFileSync(join(app.home, 'pics/huge.png'), PNG);
    truncateSync(join(app.home, 'pics/huge.png'), 400 * 1024 * 1024);
    const result = await app.execAsync<{ images: string[]; slowest: number }>(
      `const [paths, probe, done] = arguments;
       const images = Promise.all(paths.map((p) => new Promise((resolve) => {
         const img = new Image();
         img.onload = () => resolve('loaded');
         img.onerror = () => resolve('failed');
         img.src = 'asset://localhost/' + encodeURIComponent(p);
       })));
       let slowest = 0;
       const ping = async () => {
         for (let i = 0; i < 20; i++) {
           const start = performance.now();
           await window.__quillora.invoke('fs_exists', { path: probe });
           slowest = Math.max(slowest, performance.now() - start);
         }
       };
       Promise.all([images, ping()]).then(([images]) => done({ images, slowest }));`,
      [join(app.home, 'pics/big.png'), join(app.home, 'pics/huge.png')],
      join(app.home, 'notes.md'),
    );
    // The big file is streamed (whether it decodes does not matter here), the huge one refused;
    // meanwhile the bridge kept answering (reading 400 MB on the main thread froze it for
    // tens of seconds).
    expect(result.images[1]).toBe('failed');
    // A wide bound: it tells a window that froze for tens of seconds from one that did not,
    // and a busy machine cannot reach it.
    expect(result.slowest).toBeLessThan(10000);
    const refused = await app.execAsync<number>(
      `fetch('asset://localhost/' + encodeURIComponent(arguments[0])).then((r) => arguments[1](r.status), () => arguments[1](-1));`,
      join(app.home, 'pics/huge.png'),
    );
    expect([413, -1]).toContain(refused);
  });

  it('hands a second launch\u2019s file, resolved against its own folder, to the running window once', async () => {
    // Past the page's initial drain, so the queue keeps what arrives.
    await new Promise((r) => setTimeout(r, 3500));
    await app.exec(`window.__opened = []; window.__quillora.listen('open-files', (e) => window.__opened.push(e.payload));`);
    await app.secondLaunch(['notes.md', 'missing.md', '.'], join(app.home, 'other'));
    await app.waitFor('return window.__opened.length > 0', 'open-files', 10000);
    const expected = [join(app.home, 'other', 'notes.md')];
    expect(await app.exec('return window.__opened')).toEqual([expected]);
    expect(await call(app, 'take_pending_opened_files', {})).toEqual({ ok: true, value: expected });
    expect(await call(app, 'take_pending_opened_files', {})).toEqual({ ok: true, value: [] });
  });

  it('hands http links to the default handler and never javascript: or file: links', async () => {
    await app.exec(`
      for (const [id, href, target] of [
        ['l-blank', 'https://example.com/blank', '_blank'],
        ['l-js', 'javascript:window.__pwned=1', '_blank'],
        ['l-file', 'file:///etc/hostname', '_blank'],
      ]) {
        const a = document.createElement('a');
        a.id = id; a.href = href; a.target = target; a.textContent = id;
        a.style.cssText = 'position:fixed;top:' + (200 + document.querySelectorAll('a[id^=l-]').length * 30) + 'px;left:20px;z-index:9999';
        document.body.appendChild(a);
      }`);
    for (const id of ['l-js', 'l-file', 'l-blank']) await app.click(`#${id}`);
    const end = Date.now() + 10000;
    while (Date.now() < end && !existsSync(opened)) await new Promise((r) => setTimeout(r, 100));
    await new Promise((r) => setTimeout(r, 500));
    expect(readFileSync(opened, 'utf8').trim().split('\n')).toEqual(['https://example.com/blank']);
    expect(await app.exec('return [location.origin, window.__pwned === undefined]')).toEqual(['quillora://localhost', true]);
  });
});
