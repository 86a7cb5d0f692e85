// Conversion through the bridge in the real app: a Word document's bytes come back as the
// same Markdown the command-line converter prints, limits answer with their message, and a
// converted document opens read-only in a tab.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, quitAll, type App } from './harness';

/** A small Word document: a heading, a paragraph with emphasis, and a list item. */
function makeDocx(target: string): void {
  const dir = mkdtempSync(join(tmpdir(), 'quillora-docx-'));
  const w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
  const files: Record<string, string> = {
    '[Content_Types].xml':
      '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
    'word/document.xml':
      `<?xml version="1.0" encoding="UTF-8"?><w:document ${w}><w:body>` +
      '<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>Quarterly notes</w:t></w:r></w:p>' +
      '<w:p><w:r><w:t xml:space="preserve">Sales went </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>up</w:t></w:r><w:r><w:t>.</w:t></w:r></w:p>' +
      '<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>First point</w:t></w:r></w:p>' +
      '</w:body></w:document>',
  };
  for (const [name, content] of Object.entries(files)) {
    execFileSync('mkdir', ['-p', join(dir, name, '..')]);
    execFileSync('sh', ['-c', 'cat > "$1"', 'sh', join(dir, name)], { input: content });
  }
  execFileSync('zip', ['-q', '-r', target, '[Content_Types].xml', 'word'], { cwd: dir });
  rmSync(dir, { recursive: true, force: true });
}

describe('conversion', () => {
  let app: App;
  beforeAll(async () => {
    app = await launchApp();
    makeDocx(join(app.home, 'Documents', 'sample.docx'));
  });
  afterAll(quitAll);

  it('turns a DOCX file\u2019s bytes into the Markdown the converter tool prints', async () => {
    const expected = execFileSync(join(process.cwd(), 'build', 'quillora-convert'), [join(app.home, 'Documents', 'sample.docx')]).toString();
    expect(expected).toContain('Quarterly notes');
    expect(expected).toContain('**up**');
    const bytes = [...readFileSync(join(app.home, 'Documents', 'sample.docx'))];
    const got = await app.execAsync<string>(
      `const [bytes, done] = arguments;
       window.__quillora.invoke('convert_to_markdown', { body: new Uint8Array(bytes), headers: { 'X-Kind': 'docx' } })
         .then(done, (e) => done('rejected: ' + e.message));`,
      bytes,
    );
    expect(got).toBe(expected);
  });

  it.each([
    ['a body over the limit', 60_000_000, 'docx', 'File too large: 57 MB (max 50 MB)'],
    ['a missing kind header', 10, null, 'Missing X-Kind header'],
  ])('answers %s with its message', async (_what, size, kind, message) => {
    const got = await app.execAsync<string>(
      `const [size, kind, done] = arguments;
       const headers = kind ? { 'X-Kind': kind } : {};
       window.__quillora.invoke('convert_to_markdown', { body: new Uint8Array(size), headers })
         .then(() => done('resolved'), (e) => done(e.message));`,
      size,
      kind,
    );
    expect(got).toBe(message);
  });

  it('opens a Word document as a rendered, converted tab', async () => {
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
    app.setDialogAnswers([join(app.home, 'Documents', 'sample.docx')]);
    await app.keys('ctrl+o');
    await app.waitFor(
      `const s = window.__quilloraWorkspace.state(); const t = s.tabs.find((t) => t.path === s.activeTab);
       return t && t.converted && document.querySelector('.markdown-body') && document.querySelector('.markdown-body').textContent.trim().length > 0`,
      'the converted tab',
      15000,
    );
    expect(await app.exec('return document.title')).toBe('sample');
  });
});
