// When the page's process dies (killed here; out of memory in real life), the window loads the
// page again, says so, and brings back the open tabs with the unsaved text that was typed.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFile } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { promisify } from 'node:util';
import { launchPlain, SHOTS_DIR, webProcessesOf, type PlainApp } from './harness';

const run = promisify(execFile);

/** The web process serving the app whose HOME is `home`, if one runs. */
const webProcessOf = (home: string): number | null => webProcessesOf(home)[0] ?? null;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
mkdirSync(SHOTS_DIR, { recursive: true });

/** Every draft the shell keeps for the app in `home`, as one text. */
function keptDrafts(home: string): string {
  const folder = join(home, '.local', 'share', 'quillora', 'drafts');
  try {
    return readdirSync(folder).map((f) => readFileSync(join(folder, f), 'utf8')).join('');
  } catch {
    return '';
  }
}

// The web view's automation session ends with the page's process, so this test watches the
// app the way a person does: through the window title, the keyboard and the files on disk.
describe('recovery after the page dies', () => {
  let app: PlainApp;
  let doc: string;
  beforeAll(async () => {
    app = await launchPlain({ files: { 'Documents/notes.md': '# Notes\n\nSaved text.\n', 'Documents/other.md': '# Other\n' } });
    doc = join(app.home, 'Documents', 'notes.md');
    app.setDialogAnswers([join(app.home, 'Documents', 'other.md'), doc]);
    await app.waitForTitle('Quillora');
    await app.keys('ctrl+o');
    await app.waitForTitle('other');
    await app.keys('ctrl+o');
    await app.waitForTitle('notes');
  });
  afterAll(async () => {
    await app.quit().catch(() => undefined);
  });

  it('reloads the page, brings the tabs and the typed text back, and saves it', async () => {
    await app.keys('ctrl+e');
    await app.keys('ctrl+End');
    await run('xdotool', ['type', '--delay', '20', 'Typed before the crash.'], { env: app.env });
    // The draft is kept outside the page within a moment of the pause in typing.
    const end = Date.now() + 10000;
    while (Date.now() < end && !keptDrafts(app.home).includes('Typed before the crash.')) await sleep(100);
    expect(keptDrafts(app.home)).toContain('Typed before the crash.');

    const pid = webProcessOf(app.home);
    expect(pid).not.toBeNull();
    process.kill(pid!, 'SIGKILL');
    // The window forgets the dead page's title, and the new page names the document again
    // once its tab is back with the draft in it.
    const respawn = Date.now() + 20000;
    while (Date.now() < respawn && [null, pid].includes(webProcessOf(app.home))) await sleep(100);
    expect(webProcessOf(app.home)).not.toBe(pid);
    await app.waitForTitle('notes', 20000);
    await sleep(500);
    await run('import', ['-window', 'root', join(SHOTS_DIR, 'recovery-notice.png')], { env: app.env });

    await app.keys('ctrl+s');
    const saved = Date.now() + 10000;
    while (Date.now() < saved && !readFileSync(doc, 'utf8').includes('Typed before the crash.')) await sleep(100);
    expect(readFileSync(doc, 'utf8')).toBe('# Notes\n\nSaved text.\nTyped before the crash.');
    // Saved, so nothing is left to recover.
    const gone = Date.now() + 5000;
    while (Date.now() < gone && keptDrafts(app.home) !== '') await sleep(100);
    expect(keptDrafts(app.home)).toBe('');
  });
});
