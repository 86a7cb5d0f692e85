// Review mode in the real window: a committed document changed on disk shows its modified
// block marked and its deleted block as a faded ghost; toggling again removes every mark; a
// converted document is never marked.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, quitAll, writeFiles, type App } from './harness';
import { STRINGS } from '../../ui/workspace/strings';

const COMMITTED = [
  '# Plan',
  'The first paragraph stays exactly as it was.',
  'The second paragraph will be rewritten a little.',
  'The third paragraph will be deleted entirely.',
  'The last paragraph also stays.',
].join('\n\n');

const CHANGED = [
  '# Plan',
  'The first paragraph stays exactly as it was.',
  'The second paragraph has been rewritten a little.',
  'The last paragraph also stays.',
].join('\n\n');

const MARKS = `
  const content = document.querySelector('.markdown-body');
  return {
    modified: [...content.querySelectorAll('.diff-block-modified')].map((e) => e.textContent.trim()),
    added: [...content.querySelectorAll('.diff-block-added')].map((e) => e.textContent.trim()),
    ghosts: [...content.querySelectorAll('.diff-ghost')].map((e) => e.textContent.trim()),
    ghostNext: [...content.querySelectorAll('.diff-ghost')].map((e) => e.nextElementSibling && e.nextElementSibling.textContent.trim()),
  };`;

describe('review changes', () => {
  let app: App;
  let doc: string;

  beforeAll(async () => {
    app = await launchApp({ files: { 'Documents/repo/plan.md': COMMITTED, 'Documents/repo/page.html': '<h1>Page</h1><p>Converted.</p>' } });
    const repo = join(app.home, 'Documents', 'repo');
    doc = join(repo, 'plan.md');
    const git = (...args: string[]) =>
      execFileSync('git', ['-c', 'user.name=Test', '-c', 'user.email=test@example.com', ...args], { cwd: repo, env: { ...process.env, HOME: app.home } });
    git('init', '-q');
    git('add', '.');
    git('commit', '-q', '-m', 'first');
    writeFiles(app.home, { 'Documents/repo/plan.md': CHANGED });
    app.setDialogAnswers([doc, join(repo, 'page.html')]);
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
    await app.keys('ctrl+o');
    await app.waitFor(`return document.querySelector('.preview-pane')?.getAttribute('data-path') === arguments[0]`, 'plan.md open', 10000, doc);
  });
  afterAll(quitAll);

  it('marks the modified block and shows the deleted one as a ghost in place', async () => {
    await app.keys('ctrl+shift+d');
    await app.waitFor(`return document.querySelectorAll('.markdown-body .diff-block-modified').length > 0`, 'review marks', 15000);
    const marks = await app.exec<Record<string, string[]>>(MARKS);
    expect(marks.modified).toEqual(['The second paragraph has been rewritten a little.']);
    expect(marks.added).toEqual([]);
    expect(marks.ghosts).toEqual(['The third paragraph will be deleted entirely.']);
    // Removed blocks stand before the first current block of their gap.
    expect(marks.ghostNext).toEqual(['The second paragraph has been rewritten a little.']);
    const faded = await app.exec<number>(`return Number(getComputedStyle(document.querySelector('.diff-ghost')).opacity)`);
    expect(faded).toBeLessThan(1);
    await app.execAsync(`const done = arguments[0]; requestAnimationFrame(() => setTimeout(done, 400));`);
    await app.screenshot('review-marks');
  });

  it('removes every mark when review mode is switched off', async () => {
    await app.keys('ctrl+shift+d');
    await app.waitFor(`return document.querySelectorAll('.diff-block-modified, .diff-block-added, .diff-ghost').length === 0`, 'marks gone');
  });

  it('never marks a converted document', async () => {
    await app.keys('ctrl+o');
    await app.waitFor(`return document.querySelector('.preview-pane')?.getAttribute('data-path')?.endsWith('page.html')`, 'page.html open', 15000);
    await app.keys('ctrl+shift+d');
    await new Promise((r) => setTimeout(r, 1500));
    expect(await app.exec(`return document.querySelector('.markdown-body h1')?.textContent`)).toBe('Page');
    expect(await app.exec(`return document.querySelectorAll('.diff-block-modified, .diff-block-added, .diff-ghost').length`)).toBe(0);
  });
});

// Long documents are compared without holding the window: their marks arrive after the
// document is shown, and the outline then lists the removed heading too. A document rewritten
// from top to bottom is too different to compare block by block, and says so.
describe('review changes of long documents', () => {
  let app: App;
  let long: string;
  let rewritten: string;
  const sections = (n: number, change: (i: number, text: string) => string) =>
    Array.from({ length: n }, (_, i) => change(i, `## Part ${i}\n\nThe paragraph of part ${i} says a few ordinary words about it.`)).join('\n\n');
  const committed = sections(300, (_i, text) => text);
  const edited = sections(300, (i, text) =>
    i === 40 ? text.replace('ordinary', 'unusual') : i === 150 ? text.replace(/^## Part 150\n\n/, '') : i === 200 ? `${text}\n\nA paragraph added since.` : text,
  );
  const lines = (prefix: string) => Array.from({ length: 2100 }, (_, i) => `${prefix} ${i}`).join('\n\n');

  beforeAll(async () => {
    app = await launchApp({ files: { 'Documents/repo/long.md': committed, 'Documents/repo/rewritten.md': lines('before') } });
    const repo = join(app.home, 'Documents', 'repo');
    long = join(repo, 'long.md');
    rewritten = join(repo, 'rewritten.md');
    const git = (...args: string[]) =>
      execFileSync('git', ['-c', 'user.name=Test', '-c', 'user.email=test@example.com', ...args], { cwd: repo, env: { ...process.env, HOME: app.home } });
    git('init', '-q');
    git('add', '.');
    git('commit', '-q', '-m', 'first');
    writeFiles(app.home, { 'Documents/repo/long.md': edited, 'Documents/repo/rewritten.md': lines('after') });
    app.setDialogAnswers([long, rewritten]);
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
    await app.keys('ctrl+o');
    await app.waitFor(`return document.querySelector('.preview-pane')?.getAttribute('data-path') === arguments[0]`, 'long.md open', 10000, long);
  });
  afterAll(quitAll);

  it('marks the changes once the comparison is back, and lists the removed heading in the outline', async () => {
    await app.keys('ctrl+shift+d');
    await app.waitFor(`return document.querySelector('.markdown-content')?.getAttribute('data-review') === 'marked'`, 'review marks', 30000);
    const marks = await app.exec<Record<string, string[]>>(MARKS);
    expect(marks.modified).toEqual(['The paragraph of part 40 says a few unusual words about it.']);
    expect(marks.added).toEqual(['A paragraph added since.']);
    expect(marks.ghosts).toEqual(['Part 150']);
    expect(marks.ghostNext).toEqual(['The paragraph of part 150 says a few ordinary words about it.']);
    await app.waitFor(`return [...document.querySelectorAll('.outline-entry')].some((e) => e.textContent === 'Part 150')`, 'the removed heading in the outline');
    // A long outline goes in a part per frame: all 300 entries, the ghost's among them.
    await app.waitFor(`return document.querySelectorAll('.outline-entry').length >= 300 || null`, 'the whole outline');
    expect(await app.exec<number>(`return document.querySelectorAll('.outline-entry').length`)).toBe(300);
  });

  it('says that a rewritten document is too different to compare, and marks nothing', async () => {
    await app.keys('ctrl+o');
    await app.waitFor(`return document.querySelector('.preview-pane')?.getAttribute('data-path') === arguments[0]`, 'rewritten.md open', 15000, rewritten);
    await app.waitFor(`return !!document.querySelector('.markdown-content > .diff-notice')`, 'the notice', 30000);
    // The window speaks the default language, Chinese.
    expect(await app.exec(`return document.querySelector('.diff-notice').textContent`)).toBe(STRINGS.zh!['review.tooLarge']);
    expect(await app.exec(`return document.querySelectorAll('.diff-block-modified, .diff-block-added, .diff-ghost').length`)).toBe(0);
    await app.screenshot('review-too-large');
    await app.keys('ctrl+shift+d');
    await app.waitFor(`return !document.querySelector('.diff-notice')`, 'the notice gone with review mode');
  });
});
