// Themes, typography and the settings panel in the real window, driven with the real pointer
// and keyboard: the theme menu's shortcut, a theme surviving a restart, the font-size slider
// reaching the document and not the editor, the panel's drag, and closing by a press outside.
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, launchPlain, quitAll, type App, type PlainApp } from './harness';

const run = promisify(execFile);

const DOC = `# Reading in every theme

A paragraph with **bold**, *emphasis*, \`inline code\` and a [link](https://example.org).
Another sentence, long enough to wrap over more than one line in the window at its usual width,
so that line height and size are easy to see.

> A quotation, set apart from the text around it.

- A bulleted item
- Another item

| Theme | Kind |
|---|---|
| paper | light |
| dark | dark |

\`\`\`ts
const answer: number = 42; // a comment
\`\`\`
`;

const SETTINGS_BUTTON = '.toolbar button[aria-label="设置"]';

describe('themes and settings panel', () => {
  let app: App;
  let doc: string;
  const theme = () => app.exec<string | null>(`return document.documentElement.getAttribute('data-theme')`);
  /** Clicks a theme of the panel and waits for the window to take it. */
  async function chooseTheme(id: string) {
    await app.click(`[data-theme-id="${id}"]`);
    await app.waitFor(`return document.documentElement.getAttribute('data-theme') === arguments[0]`, `the ${id} theme`, 5000, id);
  }
  const isOpen = () => app.exec<boolean>(`return !document.querySelector('.settings-backdrop').hidden`);
  const panelBox = () =>
    app.exec<{ left: number; top: number; right: number; bottom: number; width: number; height: number }>(
      `const r = document.querySelector('.settings-panel').getBoundingClientRect();
       return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: window.innerWidth, height: window.innerHeight };`,
    );
  async function openPanel() {
    await app.click(SETTINGS_BUTTON);
    await app.waitFor(`return !document.querySelector('.settings-backdrop').hidden`, 'the settings panel');
  }
  async function closePanel() {
    await app.keys('Escape');
    await app.waitFor(`return document.querySelector('.settings-backdrop').hidden`, 'the panel to close');
  }
  async function openDocument() {
    app.setDialogAnswers([doc]);
    await app.keys('ctrl+o');
    await app.waitFor(`return document.querySelector('.preview-pane')?.getAttribute('data-path') === arguments[0]`, 'the document', 10000, doc);
  }

  beforeAll(async () => {
    app = await launchApp({ files: { 'Documents/themes.md': DOC } });
    doc = join(app.home, 'Documents', 'themes.md');
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
  });
  afterAll(quitAll);

  it('cycles from dark to paper with Ctrl+Shift+T', async () => {
    expect(await theme()).toBe('paper');
    await openPanel();
    await chooseTheme('dark');
    await closePanel();
    await app.keys('ctrl+shift+t');
    await app.waitFor(`return document.documentElement.getAttribute('data-theme') === 'paper'`, 'paper after dark');
    await app.keys('ctrl+shift+t');
    await app.waitFor(`return document.documentElement.getAttribute('data-theme') === 'light'`, 'light after paper');
    expect(await app.exec(`return localStorage.getItem('quillora-theme')`)).toBe('light');
  });

  it('enlarges the document text with the font-size slider, not the editor text', async () => {
    await openDocument();
    const measure = () =>
      app.exec<{ body: string; para: number; editor: string | null; value: string }>(`
        const body = document.querySelector('.markdown-body');
        const field = document.querySelector('.editor-field .cm-content');
        return {
          body: body ? getComputedStyle(body).fontSize : '',
          para: body ? body.querySelector('p').getBoundingClientRect().height : 0,
          editor: field ? getComputedStyle(field).fontSize : null,
          value: document.querySelector('.settings-slider-value').textContent,
        };`);
    const before = await measure();
    expect([before.body, before.value]).toEqual(['16px', '16px']);
    await openPanel();
    await app.click('input[data-field="fontSize"]');
    await app.keys('End');
    await app.waitFor(`return document.querySelector('.settings-slider-value').textContent === '22px'`, 'the slider at 22');
    await closePanel();
    const after = await measure();
    expect(after.body).toBe('22px');
    expect(after.para).toBeGreaterThan(before.para * 1.2);
    await app.keys('ctrl+e');
    await app.waitFor(`return !!document.querySelector('.editor-field')`, 'the editor');
    const editing = await measure();
    expect(editing.editor).toBe('14px');
    await app.keys('ctrl+e');
    await app.waitFor(`return !!document.querySelector('.markdown-body')`, 'the rendered view');
  });

  it('keeps the dragged panel inside the window, reopens it there, and closes on a press outside only', async () => {
    await openPanel();
    const start = await panelBox();
    // Far past the bottom-right corner: the pointer ends outside the panel, and its release
    // there must not close it.
    await app.drag('.settings-header h2', 3000, 3000);
    expect(await isOpen()).toBe(true);
    const cornered = await panelBox();
    expect(cornered.right).toBeCloseTo(cornered.width, 0);
    expect(cornered.bottom).toBeCloseTo(cornered.height, 0);
    expect(cornered.left).toBeGreaterThan(start.left);
    await app.screenshot('settings-panel-cornered');

    await closePanel();
    await openPanel();
    expect(await panelBox()).toEqual(cornered);

    // The panel sits in the bottom-right corner: the top-left of the window is outside it.
    await app.clickAt(20, 80);
    await app.waitFor(`return document.querySelector('.settings-backdrop').hidden`, 'the panel to close on a press outside');
  });

  it('looks finished in every theme (screenshots)', async () => {
    await closePanel();
    await openPanel();
    await app.drag('.settings-header h2', -3000, -3000);
    await chooseTheme('paper');
    await app.click('.settings-reset');
    await app.waitFor(`return document.querySelector('.settings-slider-value').textContent === '16px'`, 'the reset typography');
    await app.screenshot('settings-panel');
    await closePanel();
    for (const id of ['light', 'paper', 'mint', 'sepia', 'forest-day', 'forest-night', 'dark']) {
      await openPanel();
      await chooseTheme(id);
      await closePanel();
      // The page's colours change over 0.2 s.
      await new Promise((r) => setTimeout(r, 400));
      await app.screenshot(`theme-${id}`);
    }
  });
});

// Started as a user starts it (storage on disk), driven by the theme shortcut, and looked at:
// the colour of the window's empty area is the theme's page background.
describe('theme after a restart', () => {
  const BACKGROUND = { paper: 'F5F0E8', mint: 'EEF5F0' } as const;

  async function background(app: PlainApp): Promise<string> {
    const { stdout: id } = await run('xdotool', ['search', '--onlyvisible', '--class', 'quillora'], { env: app.env });
    const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', id.trim().split('\n').pop()!], { env: app.env });
    const at = (k: string) => Number(new RegExp(`^${k}=(-?\\d+)$`, 'm').exec(stdout)?.[1] ?? 0);
    // Near the bottom-right corner of the window: the welcome screen's empty background.
    const x = at('X') + at('WIDTH') - 40;
    const y = at('Y') + at('HEIGHT') - 40;
    const { stdout: pixel } = await run('import', ['-window', 'root', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], { env: app.env });
    return /#([0-9A-F]{6})/i.exec(pixel)?.[1]?.toUpperCase() ?? '';
  }
  async function expectBackground(app: PlainApp, want: string) {
    const end = Date.now() + 10000;
    let seen = '';
    while (Date.now() < end && (seen = await background(app)) !== want) await new Promise((r) => setTimeout(r, 200));
    expect(seen).toBe(want);
  }

  it('reopens a stored theme as it was, and a chosen Light as Paper', async () => {
    const first = await launchPlain();
    await first.waitForTitle('Quillora');
    await expectBackground(first, BACKGROUND.paper);
    await first.keys('ctrl+shift+t'); // light
    await first.keys('ctrl+shift+t'); // mint
    await expectBackground(first, BACKGROUND.mint);
    await first.quit();

    const second = await launchPlain({ home: first.home });
    await second.waitForTitle('Quillora');
    await expectBackground(second, BACKGROUND.mint);
    // mint → sepia → forest-day → forest-night → dark → paper → light
    for (let i = 0; i < 6; i++) await second.keys('ctrl+shift+t');
    await second.quit();

    const third = await launchPlain({ home: first.home });
    await third.waitForTitle('Quillora');
    await expectBackground(third, BACKGROUND.paper);
    await third.quit();
  });
});
