// Files whose names are awkward for a program that speaks text: bytes that are not UTF-8 (as
// in folders copied from old archives) and names ending in a space. Each opens from the tree
// and from a second launch, and the tab names it readably.
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, quitAll, type App } from './harness';

const home = mkdtempSync(join(tmpdir(), 'quillora-home-'));
const folder = join(home, 'Documents', 'odd');
// "café.md" in Latin-1: the single byte 0xE9 is not UTF-8. The page knows it as U+F7E9.
const latin1 = Buffer.concat([Buffer.from(folder + '/caf'), Buffer.from([0xe9]), Buffer.from('.md')]);
const latin1InPage = join(folder, 'caf\uF7E9.md');

describe('awkward file names', () => {
  let app: App;
  const state = () => app.exec<{ active: string | null; tabs: string[] }>(
    `const s = window.__quilloraWorkspace.state(); return { active: s.activeTab, tabs: s.tabs.map((t) => t.path) };`,
  );
  const shownText = () => app.exec<string>(`return document.querySelector('.markdown-body')?.textContent ?? ''`);

  beforeAll(async () => {
    mkdirSync(folder, { recursive: true });
    writeFileSync(latin1, '# Latin-1 name\n');
    writeFileSync(join(folder, 'spaced .md'), '# Name with a space before the suffix\n');
    writeFileSync(join(folder, 'plain.md'), '# Plain\n');
    mkdirSync(join(folder, 'folder '));
    writeFileSync(join(folder, 'folder ', 'inner.md '), '# Inner\n');
    writeFileSync(join(folder, 'folder ', 'inner.md'), '# Inner proper\n');
    app = await launchApp({ home });
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
  });
  afterAll(quitAll);

  it('opens every file of the tree, the Latin-1 name included, and shows its name readably', async () => {
    app.setDialogAnswers([folder]);
    await app.keys('ctrl+shift+o');
    await app.waitFor(`return document.querySelectorAll('.explorer-tree .tree-row').length >= 4`, 'the tree', 10000);
    for (const [path, heading] of [
      [latin1InPage, 'Latin-1 name'],
      [join(folder, 'spaced .md'), 'Name with a space before the suffix'],
      [join(folder, 'folder ', 'inner.md'), 'Inner proper'],
    ]) {
      await app.click(`.tree-row[data-path="${path}"]`);
      await app.waitFor(`return window.__quilloraWorkspace.state().activeTab === arguments[0]`, path, 5000, path);
      await app.waitFor(`return document.querySelector('.markdown-body h1')?.textContent === arguments[0]`, heading, 5000, heading);
    }
    const labels = await app.exec<string[]>(`return [...document.querySelectorAll('.explorer-tree .tree-row')].map((r) => r.textContent)`);
    expect(labels).toContain('caf\uFFFD');
    expect(labels).toContain('spaced ');
  });

  it('opens a Latin-1 name handed over by a second launch as a file address', async () => {
    const uri = 'file://' + encodeURI(folder) + '/caf%E9.md';
    await app.secondLaunch([uri], home);
    await app.waitFor(`return window.__quilloraWorkspace.state().activeTab === arguments[0]`, 'the handed-over file', 10000, latin1InPage);
    expect(await shownText()).toContain('Latin-1 name');
    expect((await state()).tabs.filter((p) => p === latin1InPage)).toHaveLength(1);
  });
});
