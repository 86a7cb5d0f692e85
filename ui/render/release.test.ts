// @vitest-environment jsdom
// A closed document's nodes go in slices, and no slice drops a large part of it at once.
import { expect, test } from 'vitest';
import { dropSome, promptCollection, RELEASE_BRANCH, releaseContent } from './release';

/** Long enough that the list, the code block and the table must be taken apart. */
const ITEMS = RELEASE_BRANCH * 5;

/** A document with a paragraph, a long list, a long code block and a long table, each of at least 3 × `items` nodes. */
function documentOf(items: number): HTMLElement {
  const content = document.createElement('div');
  const li = Array.from({ length: items }, (_, i) => `<li><p>item ${i}</p></li>`).join('');
  const spans = Array.from({ length: items }, (_, i) => `<span class="k">${i}</span> `).join('');
  const rows = Array.from({ length: items }, (_, i) => `<tr><td>${i}</td><td>x</td></tr>`).join('');
  content.innerHTML = `<p>first <em>words</em></p><ul>${li}</ul><pre><code>${spans}</code></pre><table><tbody>${rows}</tbody></table>`;
  return content;
}

const count = (root: Node) => {
  let n = 0;
  const walker = document.createTreeWalker(root);
  while (walker.nextNode()) n++;
  return n;
};

test.each([
  ['an instant budget', 0],
  ['a short budget', 2],
])('with %s, each slice drops a bounded part and the slices together drop everything', (_, budget) => {
  const content = documentOf(ITEMS);
  const total = count(content);
  // A clock that moves 1 ms per reading: every slice ends after a few removals.
  let clock = 0;
  const now = () => clock++;
  let slices = 0;
  let before = total;
  while (!dropSome(content, budget, now)) {
    slices++;
    const after = count(content);
    // Progress in every slice, and never a long block dropped whole.
    expect(after).toBeLessThan(before);
    expect(before - after).toBeLessThan(3 * ITEMS);
    before = after;
  }
  expect(content.childNodes.length).toBe(0);
  expect(slices).toBeGreaterThan(total / ITEMS);
});

test('releasing takes the content out of the page at once and empties it over later turns', async () => {
  const article = document.createElement('article');
  const content = documentOf(ITEMS);
  article.append(content);
  document.body.append(article);
  const turns: (() => void)[] = [];
  const done = releaseContent(content, false, (work) => turns.push(work));
  expect(content.isConnected).toBe(false);
  expect(article.childNodes.length).toBe(0);
  expect(content.childNodes.length).toBeGreaterThan(0); // nothing dropped before the first turn
  let n = 0;
  while (turns.length) (n++, turns.shift()!());
  await done;
  expect(content.childNodes.length).toBe(0);
  expect(n).toBeGreaterThan(0);
});

test.each([
  ['stops once the collector has taken its target', 3, true],
  ['gives up at its time limit when the target is never taken', null, false],
])('prompting the collector %s', async (_, collectedAfter, expected) => {
  const watch = { collected: false };
  const turns: (() => void)[] = [];
  let clock = 0;
  const done = promptCollection(watch, (work) => turns.push(work), () => clock, 1000);
  let n = 0;
  while (turns.length) {
    if (n === collectedAfter) watch.collected = true;
    clock += 100;
    n++;
    turns.shift()!();
  }
  expect(await done).toBe(expected);
  // A turn after the one that saw the target taken, or turns until the clock (100 per turn) reached the limit.
  expect(n).toBe(collectedAfter === null ? 1000 / 100 : collectedAfter + 1);
});
