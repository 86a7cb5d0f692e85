// Global search in the real window: opened with Ctrl+Shift+F or the toolbar's button, a
// folder with Markdown notes and a Word document is searched as typed, the Word document by
// the words of its converted text; the panel keeps its query and results while closed, and a
// chosen result opens in a tab.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, quitAll, type App } from './harness';

/** A Word document of two paragraphs. */
function makeDocx(target: string, paragraphs: string[]): void {
  const dir = mkdtempSync(join(tmpdir(), 'quillora-docx-'));
  const w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
  const files: Record<string, string> = {
    '[Content_Types].xml':
      '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
    'word/document.xml':
      `<?xml version="1.0" encoding="UTF-8"?><w:document ${w}><w:body>` +
      paragraphs.map((p) => `<w:p><w:r><w:t xml:space="preserve">${p}</w:t></w:r></w:p>`).join('') +
      '</w:body></w:document>',
  };
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(dirname(join(dir, name)), { recursive: true });
    writeFileSync(join(dir, name), content);
  }
  execFileSync('zip', ['-q', '-r', target, '[Content_Types].xml', 'word'], { cwd: dir });
  rmSync(dir, { recursive: true, force: true });
}

/** The shown results: title, folder line and "number:text" rows. */
const RESULTS = `return [...document.querySelectorAll('.gsearch-result')].map((r) => [
  r.querySelector('.gsearch-result-name').textContent,
  r.querySelector('.gsearch-result-dir').textContent,
  ...[...r.querySelectorAll('.gsearch-line')].map((l) =>
    l.querySelector('.gsearch-line-no').textContent + ':' + l.querySelector('.gsearch-line-text').textContent),
].join(' | '))`;

describe('global search', () => {
  let app: App;
  let proj: string;
  const fieldFocused = () =>
    app.waitFor(`return document.activeElement && document.activeElement.classList.contains('gsearch-field')`, 'the search field focused');

  beforeAll(async () => {
    const home = mkdtempSync(join(tmpdir(), 'quillora-home-'));
    proj = join(home, 'Documents', 'proj');
    app = await launchApp({
      home,
      dialogAnswers: [proj],
      files: {
        'Documents/proj/README.MD': 'Read me first\n',
        'Documents/proj/todo.md': 'nothing to see\n',
        'Documents/proj/notes/meeting.md': '# Meeting\n\n   We discussed the Budget.   \n',
      },
    });
    makeDocx(join(proj, 'report.docx'), ['Quarterly figures', 'The budget forecast grew.']);
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the welcome screen');
    await app.keys('ctrl+shift+o');
    await app.waitFor(`return document.querySelectorAll('.explorer-tree .tree-row').length === 6`, 'the tree');
  });
  afterAll(quitAll);

  it('finds notes and the converted Word document as typed, subfolders first', async () => {
    await app.keys('ctrl+shift+f');
    await fieldFocused();
    await app.type('BUDGET');
    await app.waitFor(
      `return document.querySelector('.gsearch-field').value === 'BUDGET' && document.querySelectorAll('.gsearch-result').length === 2`,
      'two results',
    );
    expect(await app.exec(RESULTS)).toEqual([
      'meeting | proj/notes | 3:We discussed the Budget.',
      'report.docx | Documents/proj | 3:The budget forecast grew.',
    ]);
    expect(await app.exec(`return document.querySelector('.gsearch-heading').textContent`)).toBe('搜索');
    await app.execAsync(`const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));`);
    await app.screenshot('global-search-results');
  });

  it('keeps query and results while closed; Escape and a click on the layer close it', async () => {
    await app.keys('Escape');
    await app.waitFor(`return !document.querySelector('.gsearch-layer')`, 'the panel closed by Escape');
    await app.keys('ctrl+shift+f');
    await fieldFocused();
    expect(await app.exec(`return document.querySelector('.gsearch-field').value`)).toBe('BUDGET');
    expect(await app.exec<string[]>(RESULTS)).toHaveLength(2);

    await app.keys('ctrl+a');
    await app.type('readme');
    await app.waitFor(
      `return document.querySelector('.gsearch-field').value === 'readme' && document.querySelectorAll('.gsearch-result').length === 1
        && document.querySelectorAll('.gsearch-line').length === 0`,
      'the name-only result',
    );
    expect(await app.exec(RESULTS)).toEqual(['README.MD | Documents/proj']);

    // A point of the layer beside the panel, marked by a probe the pointer passes through.
    await app.exec(`const probe = document.createElement('div');
      probe.id = 'layer-probe';
      probe.style.cssText = 'position:fixed;left:12px;top:60%;width:8px;height:8px;pointer-events:none';
      document.body.append(probe);`);
    await app.click('#layer-probe');
    await app.waitFor(`return !document.querySelector('.gsearch-layer')`, 'the panel closed by the layer');
  });

  it('opens a chosen result in a tab and closes the panel', async () => {
    await app.click('.toolbar-button[data-button="search"]');
    await fieldFocused();
    await app.keys('ctrl+a');
    await app.type('forecast');
    await app.waitFor(
      `const r = document.querySelectorAll('.gsearch-result');
       return document.querySelector('.gsearch-field').value === 'forecast' && r.length === 1 && r[0].dataset.path.endsWith('report.docx')`,
      'the Word document found',
    );
    await app.click('.gsearch-result');
    const docx = join(proj, 'report.docx');
    await app.waitFor(`return window.__quilloraWorkspace.state().activeTab === arguments[0]`, 'the document open', 10000, docx);
    expect(await app.exec(`return !!document.querySelector('.gsearch-layer')`)).toBe(false);
    expect(await app.exec(`return window.__quilloraWorkspace.state().recentFiles[0].path`)).toBe(docx);
    await app.waitFor(`return document.querySelector('.preview-pane')?.textContent.includes('The budget forecast grew.')`, 'its text');
  });
});
