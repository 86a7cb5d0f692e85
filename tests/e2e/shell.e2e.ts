// The native shell in the real window: the embedded page, its content-security policy,
// the bridge in both directions, and the menu's accelerators.
import { copyFileSync, existsSync, mkdtempSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, quitAll, type App } from './harness';

const CUSTOM_IDS = [
  ['ctrl+n', 'new_file'],
  ['ctrl+o', 'open_file'],
  ['ctrl+shift+o', 'open_folder'],
  ['ctrl+s', 'save_file'],
  ['ctrl+shift+s', 'save_file_as'],
  ['ctrl+p', 'export_pdf'],
  ['ctrl+w', 'close_tab'],
  ['ctrl+e', 'toggle_edit'],
  ['ctrl+backslash', 'toggle_sidebar'],
  ['ctrl+shift+t', 'toggle_theme'],
  ['ctrl+shift+d', 'toggle_review'],
  // F8, Ctrl+Shift+F, Ctrl+/ and (outside the editor) Ctrl+F are in the menu too, but the page
  // takes them first.
] as const;

describe('native shell', () => {
  let app: App;
  beforeAll(async () => {
    app = await launchApp();
    // Record menu events in the page, independently of what the workspace does with them.
    await app.exec(`
      window.__menuLog = [];
      window.__quillora.listen('menu-event', (e) => window.__menuLog.push(e.payload));
    `);
  });
  afterAll(quitAll);

  it('serves the embedded page from memory under its own origin', async () => {
    expect(await app.browser.getTitle()).toBe('Quillora');
    const info = await app.exec<{ origin: string; lang: string; root: boolean; sheets: number; icon: string | null }>(`
      return {
        origin: location.origin,
        lang: document.documentElement.lang,
        root: !!document.getElementById('root'),
        sheets: document.querySelectorAll('link[rel=stylesheet]').length,
        icon: document.querySelector('link[rel=icon]')?.getAttribute('href') ?? null,
      };`);
    expect(info).toEqual({ origin: 'quillora://localhost', lang: 'en', root: true, sheets: 2, icon: '/favicon.svg' });
  });

  it('blocks remote images and inline scripts by its content-security policy', async () => {
    const result = await app.execAsync<{ remote: string; inline: boolean; data: string }>(`
      const done = arguments[arguments.length - 1];
      const out = { remote: 'pending', inline: false, data: 'pending' };
      window.__inlineRan = false;
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true;';
      document.body.appendChild(s);
      out.inline = window.__inlineRan;
      const remote = new Image();
      remote.onload = () => { out.remote = 'loaded'; };
      remote.onerror = () => { out.remote = 'blocked'; };
      remote.src = 'https://example.com/pixel.png';
      const data = new Image();
      data.onload = () => { out.data = 'loaded'; };
      data.onerror = () => { out.data = 'blocked'; };
      data.src = 'data:image/gif;base64,R0lGODlhAQABAAAAACw=';
      setTimeout(() => done(out), 1500);`);
    expect(result.inline).toBe(false);
    expect(result.remote).toBe('blocked');
    expect(result.data).toBe('loaded');
  });

  it('round-trips a raw body and its header unchanged', async () => {
    const echoed = await app.execAsync<{ kind: string; size: number; same: boolean }>(`
      const done = arguments[arguments.length - 1];
      const bytes = new Uint8Array(256 * 1024);
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + 7) & 255;
      window.__quillora.invoke('test_echo', { body: bytes, headers: { 'X-Kind': 'docx' } }).then((r) => {
        const back = Uint8Array.from(atob(r.base64), (c) => c.charCodeAt(0));
        done({ kind: r.kind, size: r.size, same: back.length === bytes.length && back.every((b, i) => b === bytes[i]) });
      }, (e) => done({ kind: 'error: ' + e.message, size: -1, same: false }));`);
    expect(echoed).toEqual({ kind: 'docx', size: 256 * 1024, same: true });
  });

  it('rejects unknown commands with a one-line message', async () => {
    const msg = await app.execAsync<string>(`
      const done = arguments[arguments.length - 1];
      window.__quillora.invoke('no_such_command', {}).then(() => done('resolved'), (e) => done(e.message));`);
    expect(msg).toBe('Unknown command: no_such_command');
  });

  it('delivers event payloads as data, and drops events nobody listens to', async () => {
    const nasty = `/tmp/a "quoted" \\ back\nline </script><script>window.__pwned=1</script>'`;
    const got = await app.execAsync<unknown>(`
      const [payload, done] = [arguments[0], arguments[arguments.length - 1]];
      const off = window.__quillora.listen('probe', (e) => { off(); done(e.payload); });
      window.__quillora.invoke('test_emit', { event: 'probe', payload: [payload] });`, nasty);
    expect(got).toEqual([nasty]);
    expect(await app.exec('return window.__pwned === undefined')).toBe(true);

    // Emitted while nobody listens: never delivered later.
    const late = await app.execAsync<string[]>(`
      const done = arguments[arguments.length - 1];
      window.__quillora.invoke('test_emit', { event: 'unheard', payload: 'early' }).then(() => {
        setTimeout(() => {
          const seen = [];
          window.__quillora.listen('unheard', (e) => seen.push(e.payload));
          setTimeout(() => done(seen), 800);
        }, 500);
      });`);
    expect(late).toEqual([]);
  });

  it('sends every custom menu id once for its accelerator, also from a text field', async () => {
    for (const [combo, id] of CUSTOM_IDS) {
      await app.exec('window.__menuLog.length = 0');
      await app.keys(combo);
      await app.waitFor('return window.__menuLog.length > 0', `menu-event for ${combo}`, 5000);
      await new Promise((r) => setTimeout(r, 300));
      expect(await app.exec('return window.__menuLog')).toEqual([id]);
    }
    await app.exec(`
      const input = document.createElement('input');
      input.id = 'probe-input';
      document.body.appendChild(input);
      input.focus();
      window.__menuLog.length = 0;`);
    await app.keys('ctrl+n');
    await app.waitFor('return window.__menuLog.length > 0', 'menu-event from a text field', 5000);
    expect(await app.exec('return [window.__menuLog, document.activeElement && document.activeElement.id]')).toEqual([
      ['new_file'],
      'probe-input',
    ]);
    await app.exec("document.getElementById('probe-input').remove()");
  });

  it('never navigates the window away from the app', async () => {
    await app.exec("location.href = 'https://example.com/'");
    await new Promise((r) => setTimeout(r, 800));
    expect(await app.exec('return location.origin')).toBe('quillora://localhost');
  });

  it('opens its window at 1200 x 800', async () => {
    // Menu bar and page together fill the window; the screenshot is for a human to look at.
    expect(await app.windowSize()).toEqual({ width: 1200, height: 800 });
    await app.screenshot('shell-window');
  });
});

describe('embedded page', () => {
  it('is served from the executable alone, with the built page files out of reach', async () => {
    const built = join(process.cwd(), 'build', 'ui-dist');
    const hidden = `${built}.moved-away`;
    const dir = mkdtempSync(join(tmpdir(), 'quillora-bin-'));
    const copy = join(dir, 'quillora');
    copyFileSync(process.env.QUILLORA_E2E_BINARY!, copy);
    renameSync(built, hidden);
    try {
      const app = await launchApp({ binary: copy });
      expect(await app.browser.getTitle()).toBe('Quillora');
      expect(await app.exec('return getComputedStyle(document.body).margin')).toBe('0px');
      await app.quit();
    } finally {
      if (existsSync(hidden)) renameSync(hidden, built);
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
