// @vitest-environment jsdom
// No stage of the pipeline may grow faster than its input: for a document four times larger,
// each stage may take at most five times as long. Ratios within one run, never absolute times.
//
// jsdom stands in for the web view, and jsdom is slow at building DOM trees (its innerHTML is
// even quadratic), so the DOM-bound stages run on a quarter of the size; the pure stages run on
// 1 MB and 4 MB.
import { describe, expect, test } from 'vitest';
import { renderUnsanitized } from './markdown';
import { sanitizeHtml } from './sanitize';
import { highlightCode, resolveLocalImages, spaceCjkLatin } from './decorations';
import { generateDocument, generateFootnotes } from '../../bench/render/generate';

const MB = 1024 * 1024;
const LIMIT = 5;

// Garbage left by the previous measurement would otherwise be collected during the next one,
// and a collection of the larger run's heap costs more than its share: start each run clean.
// The scaling config runs Node with --expose-gc.
const collectGarbage = (globalThis as { gc?: () => void }).gc ?? (() => {});

function bestOf(runs: number, fn: () => void): number {
  let min = Infinity;
  for (let i = 0; i < runs; i++) {
    collectGarbage();
    const t = performance.now();
    fn();
    min = Math.min(min, performance.now() - t);
  }
  return min;
}

async function bestOfAsync(runs: number, fn: () => Promise<void>): Promise<number> {
  let min = Infinity;
  for (let i = 0; i < runs; i++) {
    collectGarbage();
    const t = performance.now();
    await fn();
    min = Math.min(min, performance.now() - t);
  }
  return min;
}

function ratio(small: number, large: number, what: string): number {
  const r = large / small;
  console.log(`${what}: ${small.toFixed(0)} ms → ${large.toFixed(0)} ms, ×${r.toFixed(2)}`);
  return r;
}

describe('growth from one size to four times that size', () => {
  test('parse and render', () => {
    const small = generateDocument(MB);
    const large = generateDocument(4 * MB);
    renderUnsanitized(small); // warm-up
    const r = ratio(bestOf(2, () => renderUnsanitized(small)), bestOf(2, () => renderUnsanitized(large)), 'render 1→4 MB');
    expect(r).toBeLessThanOrEqual(LIMIT);
  }, 120_000);

  test('footnotes alone', () => {
    const small = generateFootnotes(MB);
    const large = generateFootnotes(4 * MB);
    renderUnsanitized(small);
    const r = ratio(bestOf(2, () => renderUnsanitized(small)), bestOf(2, () => renderUnsanitized(large)), 'footnotes 1→4 MB');
    expect(r).toBeLessThanOrEqual(LIMIT);
  }, 120_000);

  test('sanitize', () => {
    const small = renderUnsanitized(generateDocument(MB / 4));
    const large = renderUnsanitized(generateDocument(MB));
    sanitizeHtml(small);
    const r = ratio(bestOf(2, () => sanitizeHtml(small)), bestOf(2, () => sanitizeHtml(large)), 'sanitize ¼→1 MB');
    expect(r).toBeLessThanOrEqual(LIMIT);
  }, 120_000);

  test('synchronous decorations over the inserted document', () => {
    const parse = (html: string) => new DOMParser().parseFromString(`<div>${html}</div>`, 'text/html').body.firstElementChild as HTMLElement;
    const small = sanitizeHtml(renderUnsanitized(generateDocument(MB / 4)));
    const large = sanitizeHtml(renderUnsanitized(generateDocument(MB)));
    const decorate = (html: string) => {
      const content = parse(html);
      return () => {
        spaceCjkLatin(content);
        resolveLocalImages(content, '/docs');
      };
    };
    const r = ratio(bestOf(1, decorate(small)), bestOf(1, decorate(large)), 'spacing + images ¼→1 MB');
    expect(r).toBeLessThanOrEqual(LIMIT);
  }, 120_000);

  test('code colouring of labelled blocks', async () => {
    const SAMPLE = 'SELECT id, name FROM users WHERE created_at > NOW() ORDER BY name;\n';
    const content = (blocks: number) => {
      const el = document.createElement('div');
      for (let i = 0; i < blocks; i++) {
        const pre = el.appendChild(document.createElement('pre'));
        const code = pre.appendChild(document.createElement('code'));
        code.className = i % 2 ? 'language-sql' : 'language-json';
        code.textContent = i % 2 ? SAMPLE : `{ "id": ${i}, "name": "row" }\n`;
      }
      document.body.replaceChildren(el);
      return el;
    };
    await highlightCode(content(50)); // loads the highlighter
    const small = await bestOfAsync(1, () => highlightCode(content(1000)));
    const large = await bestOfAsync(1, () => highlightCode(content(4000)));
    expect(ratio(small, large, 'highlight 1000→4000 blocks')).toBeLessThanOrEqual(LIMIT);
  }, 120_000);
});
