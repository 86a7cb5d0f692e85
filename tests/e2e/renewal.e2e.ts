// A very large document leaving the view has the page replaced by a fresh one in a new
// process, which shows the tabs that stay open, with their unsaved text; when it leaves for the
// editor it is let go in the page instead, so that nothing typed at once is lost. The automation session ends with the page it drove, and a view
// left by it no longer draws, so the replacement itself is watched in an app started as a
// person starts it: through the window title, the keyboard, the screen and the processes.
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, launchPlain, quitAll, SHOTS_DIR, webProcessesOf, webProcessMemory, type App } from './harness';

const run = promisify(execFile);
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

let long = '# Long\n\n';
for (let i = 0; i < 1500; i++) long += `Paragraph ${i} with *emphasis* and a [link](#p${i}).\n\n`;
long += 'The end.\n';

/** The CPU time a process has used, in clock ticks (a hundredth of a second here). */
function cpuTicks(pid: number): number {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

async function until(what: string, check: () => Promise<boolean> | boolean, ms = 20000): Promise<void> {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await sleep(200);
  }
  throw new Error(`timed out waiting for ${what}`);
}

describe('a very large document leaving for the editor', () => {
  let app: App;
  let longDoc: string;

  beforeAll(async () => {
    app = await launchApp({ files: { 'Documents/long.md': long } });
    longDoc = join(app.home, 'Documents', 'long.md');
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
    // Here a few thousand elements stand for a million.
    await app.exec('window.__quilloraRenewal.elements = 2000');
    app.setDialogAnswers([longDoc]);
    await app.keys('ctrl+o');
    await app.waitFor(
      `const c = document.querySelector('.markdown-content');
       return c && !c.hasAttribute('aria-busy') && c.textContent.includes('The end.')`,
      'the long document',
      30000,
    );
  });
  afterAll(quitAll);

  it('is let go in the page, so that nothing typed into the editor at once is lost', async () => {
    const page = webProcessesOf(app.home);
    await app.keys('ctrl+e');
    await app.type('Typed at once. ');
    await app.waitFor(`return window.__quilloraWorkspace.state().tabs[0].content.startsWith('Typed at once. # Long')`, 'the typing in the editor');
    expect(webProcessesOf(app.home)).toEqual(page);
  });
});

// A list of 620,000 empty items: as many elements as the page takes for a very large document.
const huge = '-\n'.repeat(620_000);

describe('a very large document closed', () => {
  it('has the page replaced by a fresh one, which shows the tab that stays open with its unsaved text and takes keys', async () => {
    const app = await launchPlain({ files: { 'Documents/notes.md': '# Notes\n\nSaved text.\n', 'Documents/huge.md': huge } });
    try {
      const notes = join(app.home, 'Documents', 'notes.md');
      app.setDialogAnswers([notes, join(app.home, 'Documents', 'huge.md')]);
      await app.waitForTitle('Quillora');
      await app.keys('ctrl+o');
      await app.waitForTitle('notes');
      // Unsaved text in the notes, typed just before the list opens.
      await app.keys('ctrl+e');
      await app.keys('ctrl+End');
      await run('xdotool', ['type', '--delay', '20', 'Unsaved line.'], { env: app.env });
      await app.keys('ctrl+e');
      await app.keys('ctrl+o');
      await app.waitForTitle('huge');
      // The list is in once its page has gone idle: inserting it keeps the page busy.
      await until('the huge list in', async () => {
        const [pid] = webProcessesOf(app.home);
        const start = pid === undefined ? 0 : cpuTicks(pid);
        await sleep(2000);
        return pid !== undefined && cpuTicks(pid) - start < 20 && webProcessMemory(app.home) > 500;
      }, 150_000);
      const last = webProcessMemory(app.home);
      const [before] = webProcessesOf(app.home);
      await app.keys('ctrl+w');
      // The old page's process ends, a new one runs, and it names the document that stays.
      await until('a new page process', () => {
        const now = webProcessesOf(app.home);
        return now.length === 1 && now[0] !== before;
      });
      await app.waitForTitle('notes', 20000);
      await sleep(1000);
      await run('import', ['-window', 'root', join(SHOTS_DIR, 'renewal-after-close.png')], { env: app.env });
      expect(webProcessMemory(app.home)).toBeLessThan(last / 3);
      // The unsaved text came along: saving writes it.
      await app.keys('ctrl+s');
      await until('the notes saved with their unsaved text', () => readFileSync(notes, 'utf8').includes('Unsaved line.'));
      // The new page takes keys: closing its last tab brings back the window's own title.
      await app.keys('ctrl+w');
      await app.waitForTitle('Quillora');
    } finally {
      await app.quit();
    }
  }, 240_000);
});
