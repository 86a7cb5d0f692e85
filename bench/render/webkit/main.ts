// Runs in the web view: times each stage of the pipeline on generated documents and leaves the
// figures in `window.benchResult` for webkit.bench.mjs to collect.
import markdownit from 'markdown-it';
import '../../../ui/render/document.css';
import { RENDERER_OPTIONS, renderUnsanitized } from '../../../ui/render/markdown';
import { configureLinkify } from '../../../ui/render/linkify';
import { footnotes } from '../../../ui/render/footnotes';
import { callouts } from '../../../ui/render/callouts';
import { taskItems } from '../../../ui/render/tasks';
import { sanitizeHtml } from '../../../ui/render/sanitize';
import { highlightCode, resolveLocalImages, spaceCjkLatin } from '../../../ui/render/decorations';
import { generateDocument } from '../generate';
import { createElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { RenderedView } from '../../../ui/render/RenderedView';

const out: Record<string, unknown> = {};
(window as unknown as { benchResult: unknown }).benchResult = out;

const plain = markdownit('default', { ...RENDERER_OPTIONS, linkify: false });
const oursWithoutLinkify = markdownit('default', { ...RENDERER_OPTIONS, linkify: false }).use(footnotes).use(callouts).use(taskItems);
const stockLinkify = markdownit('default', RENDERER_OPTIONS);
stockLinkify.linkify.set({ fuzzyLink: true });

function time(fn: () => void): number {
  const t = performance.now();
  fn();
  return performance.now() - t;
}
const best = (n: number, fn: () => void) => Math.min(...Array.from({ length: n }, () => time(fn)));
/**
 * Times functions taking turns, `n` rounds after two untimed ones: each one's best time, and
 * the median over the rounds of each one's time relative to the first one's in the same round
 * (named `ratio<Name>To<First>`), which drift and garbage collection on this machine disturb
 * far less than the best times.
 */
function interleaved(n: number, fns: Record<string, () => void>): Record<string, number> {
  const names = Object.keys(fns);
  // Untimed turns first, so that every function runs as compiled code when it is timed.
  if (n > 1) for (let i = 0; i < 2; i++) for (const k of names) fns[k]!();
  const rounds = Array.from({ length: n }, () => names.map((k) => time(fns[k]!)));
  const result: Record<string, number> = {};
  names.forEach((k, j) => {
    result[k] = Math.min(...rounds.map((r) => r[j]!));
    if (j > 0) {
      const ratios = rounds.map((r) => r[j]! / r[0]!).sort((a, b) => a - b);
      result[`ratio${k[0]!.toUpperCase()}${k.slice(1)}To${names[0]![0]!.toUpperCase()}${names[0]!.slice(1)}`] = ratios[Math.floor(n / 2)]!;
    }
  });
  return result;
}
const frame = () => new Promise<void>((r) => requestAnimationFrame(() => setTimeout(r, 0)));

const params = new URLSearchParams(location.search);
const variant = params.get('variant') ?? '';
if (variant.includes('nocv')) {
  document.head.insertAdjacentHTML('beforeend', '<style>.markdown-content > * { content-visibility: visible !important; }</style>');
}
if (variant.includes('noflex')) {
  document.head.insertAdjacentHTML('beforeend', '<style>.rendered-scroll { display: block !important; }</style>');
}
if (variant.includes('noauto')) {
  document.head.insertAdjacentHTML('beforeend', '<style>.markdown-content > * { contain-intrinsic-size: 100px !important; }</style>');
}
if (variant.includes('nocis')) {
  document.head.insertAdjacentHTML('beforeend', '<style>.markdown-content > * { contain-intrinsic-size: none !important; }</style>');
}
if (variant.includes('nocss')) {
  for (const sheet of [...document.styleSheets]) sheet.disabled = true;
}
if (variant.includes('hidden')) {
  document.head.insertAdjacentHTML('beforeend', '<style>.markdown-content > * { content-visibility: hidden !important; }</style>');
}

function mount(): HTMLElement {
  const view = document.getElementById('view')!;
  view.innerHTML =
    '<div class="rendered-scroll"><div class="rendered-column"><article class="markdown-body"><div class="markdown-content"></div></article></div></div>';
  return view.querySelector('.markdown-content') as HTMLElement;
}

async function profileLinkify(): Promise<void> {
  const text = generateDocument(2 * 1024 * 1024);
  const ours = markdownit('default', RENDERER_OPTIONS);
  configureLinkify(ours);
  ours.use(footnotes).use(callouts).use(taskItems);
  const r: Record<string, number> = {};
  const texts: string[] = [];
  for (const t of oursWithoutLinkify.parse(text, {})) for (const c of t.children ?? []) if (c.type === 'text') texts.push(c.content);
  // The linkifier's first question is the cheap test of whether a text can hold a link.
  const candidates = texts.filter((t) => ours.linkify.test(t));
  r.texts = texts.length;
  r.candidates = candidates.length;
  r.filterAll = best(7, () => { for (const t of texts) ours.linkify.test(t); });
  r.searchCandidates = best(7, () => { for (const t of candidates) ours.linkify.match(t); });
  const urls: string[] = [];
  for (const t of candidates) for (const m of ours.linkify.match(t) ?? []) urls.push(m.url);
  r.links = urls.length;
  r.normalizeLink = best(7, () => { for (const u of urls) ours.normalizeLink(u); });
  r.normalizeLinkText = best(7, () => { for (const u of urls) ours.normalizeLinkText(u); });
  r.parseOn = best(7, () => ours.parse(text, {}));
  r.parseOff = best(7, () => oursWithoutLinkify.parse(text, {}));
  const tOn = ours.parse(text, {});
  const tOff = oursWithoutLinkify.parse(text, {});
  r.renderTokensOn = best(7, () => ours.renderer.render(tOn, ours.options, {}));
  r.renderTokensOff = best(7, () => oursWithoutLinkify.renderer.render(tOff, oursWithoutLinkify.options, {}));
  // The same render with every text's links known in advance: what linking costs beyond the
  // search itself (link tokens, URL normalization, rendering them).
  const known = new Map<string, ReturnType<typeof ours.linkify.match>>();
  for (const t of candidates) known.set(t, ours.linkify.match(t));
  const oracle = markdownit('default', RENDERER_OPTIONS).use(footnotes).use(callouts).use(taskItems);
  oracle.linkify.test = (t: string) => ours.linkify.test(t);
  oracle.linkify.match = (t: string) => known.get(t) ?? [];
  Object.assign(
    r,
    interleaved(9, {
      oursWithoutLinkify: () => oursWithoutLinkify.render(text, {}),
      oursRender: () => renderUnsanitized(text),
      linksKnownInAdvance: () => oracle.render(text, {}),
    }),
  );
  out.profile = r;
  out.done = true;
}

async function run(): Promise<void> {
  if (params.has('profile')) return profileLinkify();
  const sizes = params.get('sizes')?.split(',').map(Number) ?? [1, 4];
  for (const mb of sizes) {
    const text = generateDocument(mb * 1024 * 1024);
    const runs = mb >= 8 ? 1 : 3;
    const row: Record<string, number> = {};
    // The renders compared with each other take turns, so that garbage collection and other
    // drift weigh on each alike; each keeps its best time.
    Object.assign(
      row,
      interleaved(mb >= 8 ? 1 : mb >= 4 ? 5 : 9, {
        oursWithoutLinkify: () => oursWithoutLinkify.render(text, {}),
        oursRender: () => renderUnsanitized(text),
        markdownIt: () => plain.render(text),
        markdownItLinkify: () => stockLinkify.render(text),
      }),
    );
    // markdown-it's own render with the same options, linkify included.
    row.ratioOursToMarkdownItLinkify = row.oursRender! / row.markdownItLinkify!;
    row.ratioStockLinkifyOnToOff = row.markdownItLinkify! / row.markdownIt!;
    const html = renderUnsanitized(text);
    row.sanitize = best(runs, () => sanitizeHtml(html));
    const clean = sanitizeHtml(html);
    let content = mount();
    await frame();
    if (mb < 8) {
      row.insert = time(() => {
        content.innerHTML = clean;
      });
      // One insertion of the whole document and its full layout, for comparison with the view.
      row.firstLayout = time(() => void content.getBoundingClientRect());
      row.decorations = time(() => {
        spaceCjkLatin(content);
        resolveLocalImages(content, '/docs');
      });
      const t0 = performance.now();
      await frame();
      row.firstFrameAfterInsert = performance.now() - t0;
    }
    content = mount();
    await frame();

    // The view itself: first screen, then the rest of the document slice by slice.
    const view = document.getElementById('view')!;
    view.replaceChildren();
    const root = createRoot(view);
    let inserted = 0;
    let maxGap = 0;
    let last = performance.now();
    const ping = setInterval(() => {
      const now = performance.now();
      maxGap = Math.max(maxGap, now - last);
      last = now;
    }, 5);
    const start = performance.now();
    flushSync(() =>
      root.render(
        createElement(RenderedView, {
          text,
          path: '/docs/a.md',
          onContent: (c: HTMLElement | null) => {
            if (c) inserted = performance.now();
          },
        }),
      ),
    );
    row.viewRenderCall = performance.now() - start;
    await frame();
    row.viewFirstScreen = performance.now() - start;
    last = performance.now();
    maxGap = 0;
    while (!inserted) await frame();
    clearInterval(ping);
    row.viewAllInserted = inserted - start;
    row.viewLongestStallWhileInserting = maxGap;
    root.unmount();
    await frame();
    out[`${mb}MB`] = row;
  }

  if (params.has('skipHighlight')) {
    out.done = true;
    return;
  }
  // Colouring off the UI thread: how long it takes, and the longest stall of the page meanwhile.
  const content = mount();
  content.innerHTML = sanitizeHtml(renderUnsanitized(generateDocument(256 * 1024)));
  let last = performance.now();
  let maxGap = 0;
  const ping = setInterval(() => {
    const now = performance.now();
    maxGap = Math.max(maxGap, now - last);
    last = now;
  }, 5);
  const t = performance.now();
  await highlightCode(content);
  clearInterval(ping);
  out.highlight256KB = {
    blocks: content.querySelectorAll('pre code').length,
    coloured: content.querySelectorAll('code[data-highlighted]').length,
    ms: performance.now() - t,
    longestPageStallMs: maxGap,
  };
  out.done = true;
}

run().catch((e) => {
  out.error = String(e);
  out.done = true;
});
