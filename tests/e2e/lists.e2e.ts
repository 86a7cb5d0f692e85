// Lists of thousands of items in the real window: their bullets are painted by the page, so they
// must follow the list's depth as WebKit's own do, and an empty item must still take its line.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, quitAll, type App } from './harness';

let text = '# Lists\n\n- Parent\n  - Child\n    - Grandchild\n';
for (let i = 0; i < 1100; i++) text += `    - Grandchild ${i}\n`;
for (let i = 0; i < 1100; i++) text += `  - Child ${i}\n`;
for (let i = 0; i < 1100; i++) text += `- Item ${i}\n`;
text += '\nEmpty items:\n\n' + '-\n'.repeat(1200) + '\nThe end.\n';

describe('a long list', () => {
  let app: App;
  beforeAll(async () => {
    app = await launchApp({ files: { 'Documents/lists.md': text } });
    const doc = join(app.home, 'Documents', 'lists.md');
    app.setDialogAnswers([doc]);
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
    await app.keys('ctrl+o');
    await app.waitFor(
      `const c = document.querySelector('.markdown-content');
       return c && !c.hasAttribute('aria-busy') && c.textContent.includes('The end.') && c.querySelectorAll('li').length === 4503`,
      'the whole document',
      60000,
    );
  });
  afterAll(quitAll);

  it('paints a disc, a circle and a square by depth, and gives an empty item its line', async () => {
    const seen = await app.exec<Record<string, unknown>>(`
      const items = [...document.querySelectorAll('.markdown-content li')];
      const item = (label) => items.find((li) => li.firstChild && li.firstChild.textContent.trim() === label);
      const bullet = (li) => {
        const style = getComputedStyle(li);
        return { image: style.backgroundImage.replace(/\\(.*/, ''), written: getComputedStyle(li, '::before').content };
      };
      const lists = [...document.querySelectorAll('.markdown-content ul')].filter((ul) => ul.children.length > 1000 || ul.querySelector(':scope > .long-list-part'));
      const empty = lists.at(-1).querySelector('li');
      return {
        long: lists.every((ul) => ul.classList.contains('long-list')),
        depths: [item('Item 7'), item('Child 7'), item('Grandchild 7')].map(bullet),
        sameDisc: getComputedStyle(item('Parent')).backgroundImage === getComputedStyle(item('Item 1000')).backgroundImage,
        circleIsNotDisc: getComputedStyle(item('Child 7')).backgroundImage !== getComputedStyle(item('Item 7')).backgroundImage,
        emptyHeight: empty.getBoundingClientRect().height,
        emptyBullet: bullet(empty),
        lineHeight: item('Item 7').getBoundingClientRect().height,
      };
    `);
    expect(seen).toMatchObject({
      long: true,
      depths: [
        { image: 'radial-gradient', written: 'none' },
        { image: 'radial-gradient', written: 'none' },
        { image: 'linear-gradient', written: 'none' },
      ],
      sameDisc: true,
      circleIsNotDisc: true,
      emptyBullet: { image: 'radial-gradient', written: 'none' },
    });
    expect(seen.lineHeight).toBeGreaterThan(10);
    expect(seen.emptyHeight).toBe(seen.lineHeight);
    await app.exec(`[...document.querySelectorAll('.markdown-content li')].find((li) => li.firstChild && li.firstChild.textContent.trim() === 'Child').scrollIntoView()`);
    await app.screenshot('long-list-bullets');
  });
});
