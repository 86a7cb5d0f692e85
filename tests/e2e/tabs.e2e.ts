// The tab bar in the real window: with more tabs than fit, the active one is scrolled into
// view, also when the keys move between tabs; tabs of the same name show the folder that
// tells them apart. Also what code looks
// like in the dark themes.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, quitAll, type App } from './harness';

const MANY = Array.from({ length: 14 }, (_, i) => `chapter-${String(i + 1).padStart(2, '0')}-with-a-long-title.md`);
const FILES: Record<string, string> = {
  ...Object.fromEntries(MANY.map((name) => [`Documents/book/${name}`, `# ${name}\n`])),
  'Documents/alpha/README.md': '# Alpha readme\n\n```js\nconst answer = 42; // the answer\nfunction greet(name) { return `hi ${name}`; }\n```\n',
  'Documents/beta/README.md': '# Beta readme\n',
};

/** Lets the window paint what the page just changed before a screenshot is taken. */
async function shot(app: App, name: string): Promise<void> {
  await app.execAsync(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 400)));`);
  await app.screenshot(name);
}

describe('tab bar', () => {
  let app: App;
  const doc = (rel: string) => join(app.home, 'Documents', rel);
  const activeTabShown = () =>
    app.exec<{ shown: boolean; name: string | null }>(`
      const bar = document.querySelector('.tab-bar').getBoundingClientRect();
      const tab = document.querySelector('.tab.is-active');
      const box = tab.getBoundingClientRect();
      return { shown: box.left >= bar.left && box.right <= bar.right, name: tab.querySelector('.tab-name').textContent };`);

  beforeAll(async () => {
    app = await launchApp({ files: FILES });
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the welcome screen');
  });
  afterAll(quitAll);

  it('keeps the active tab in view when there are more tabs than fit', async () => {
    await app.secondLaunch(MANY.map((name) => doc(`book/${name}`)), app.home);
    await app.waitFor(`return document.querySelectorAll('.tab').length === arguments[0]`, 'every tab', 10000, MANY.length);
    await app.waitFor(`return document.querySelector('.tab.is-active')?.getAttribute('data-path') === arguments[0]`, 'the last one active', 10000, doc(`book/${MANY.at(-1)}`));
    expect(await app.exec(`const b = document.querySelector('.tab-bar'); return b.scrollWidth > b.clientWidth`)).toBe(true);
    expect(await activeTabShown()).toEqual({ shown: true, name: MANY.at(-1)!.replace('.md', '') });
    // Asked for again by a second launch, the first tab becomes active and comes into view.
    await app.secondLaunch([doc(`book/${MANY[0]}`)], app.home);
    await app.waitFor(`return document.querySelector('.tab.is-active')?.getAttribute('data-path') === arguments[0]`, 'the first one active', 10000, doc(`book/${MANY[0]}`));
    expect(await activeTabShown()).toEqual({ shown: true, name: MANY[0]!.replace('.md', '') });
  });

  it('moves between tabs with Ctrl+Page Up and Ctrl+Page Down, round the ends, the new one in view', async () => {
    // The first tab is active (see above): back from it is the last one.
    await app.keys('ctrl+Prior');
    await app.waitFor(`return document.querySelector('.tab.is-active')?.getAttribute('data-path') === arguments[0]`, 'the last tab', 10000, doc(`book/${MANY.at(-1)}`));
    expect(await activeTabShown()).toEqual({ shown: true, name: MANY.at(-1)!.replace('.md', '') });
    await app.keys('ctrl+Next');
    await app.keys('ctrl+Next');
    await app.waitFor(`return document.title === arguments[0]`, 'the second tab', 10000, MANY[1]!.replace('.md', ''));
  });

  it('tells tabs of the same name apart by their folder', async () => {
    await app.secondLaunch([doc('alpha/README.md'), doc('beta/README.md')], app.home);
    await app.waitFor(`return document.querySelector('.tab.is-active')?.getAttribute('data-path') === arguments[0]`, 'beta active', 10000, doc('beta/README.md'));
    const labels = await app.exec<string[][]>(`
      return [...document.querySelectorAll('.tab')].slice(-2).map((t) => [t.querySelector('.tab-name').textContent, t.querySelector('.tab-folder')?.textContent ?? null]);`);
    expect(labels).toEqual([
      ['README', 'alpha'],
      ['README', 'beta'],
    ]);
    // Names that occur once carry no folder.
    expect(await app.exec(`return document.querySelectorAll('.tab-folder').length`)).toBe(2);
    await shot(app, 'tabs-same-name');
  });

  it('colours code in the dark themes', async () => {
    await app.exec(`document.querySelector('.tab[data-path$="/alpha/README.md"]').click()`);
    await app.waitFor(`return !!document.querySelector('.markdown-body pre code .hljs-keyword')`, 'coloured code');
    for (const theme of ['forest-night', 'dark']) {
      await app.exec(`document.documentElement.setAttribute('data-theme', arguments[0])`, theme);
      const colours = await app.exec<string[]>(`
        const code = document.querySelector('.markdown-body pre code');
        return ['.hljs-keyword', '.hljs-number', '.hljs-comment'].map((s) => getComputedStyle(code.querySelector(s)).color)
          .concat(getComputedStyle(code).color);`);
      // Keyword, number and comment each in their own colour, none in the plain text colour.
      expect(new Set(colours).size).toBe(4);
      await shot(app, `code-${theme}`);
    }
  });
});
