// Colouring of code text with highlight.js, shared by the highlighter worker and the page's
// fallback. Works on plain strings so it can run where there is no DOM.
import type { HLJSApi } from 'highlight.js';

export interface HighlightRequest {
  /** The caller's index of the block. */
  id: number;
  text: string;
  /** Language name or alias from the block's class; null asks for automatic detection. */
  language: string | null;
}

export interface HighlightResult {
  id: number;
  html: string;
  /** Canonical name of the language used, for the "language-" class. */
  language: string;
}

/** Worker protocol: the page sends jobs and cancellations, the worker answers in batches. */
export type ToHighlighter =
  | { type: 'job'; job: number; blocks: HighlightRequest[] }
  | { type: 'cancel'; job: number };
export type FromHighlighter =
  | { type: 'results'; job: number; results: HighlightResult[] }
  | { type: 'done'; job: number };

const canonical = new WeakMap<HLJSApi, Map<string, string>>();

/** Maps every language name and alias to the registered name (e.g. "js" → "javascript"). */
function canonicalNames(hljs: HLJSApi): Map<string, string> {
  let names = canonical.get(hljs);
  if (!names) {
    names = new Map();
    for (const name of hljs.listLanguages()) {
      names.set(name, name);
      for (const alias of hljs.getLanguage(name)?.aliases ?? []) names.set(alias.toLowerCase(), name);
    }
    canonical.set(hljs, names);
  }
  return names;
}

/**
 * Recent colourings by language (or detection) and text. Detection runs every detectable
 * grammar over a block, tens of milliseconds each; the same block shown again (read mode
 * entered anew, a document reloaded, a snippet repeated through a document) is coloured once.
 * Only short blocks are kept, and only the latest `CACHE_ENTRIES`, so the cache stays small.
 */
const cache = new Map<string, { html: string; language: string } | null>();
const CACHE_ENTRIES = 256;
const CACHE_TEXT_CHARS = 2000;

/** Colours one block, or returns null when its language is unknown (the block stays plain). */
export function highlightOne(hljs: HLJSApi, req: HighlightRequest): HighlightResult | null {
  const key = req.text.length <= CACHE_TEXT_CHARS ? `${req.language === null ? '' : `=${req.language.toLowerCase()}`}\n${req.text}` : null;
  if (key !== null && cache.has(key)) {
    const known = cache.get(key)!;
    // Most recently used last, so that the oldest entry is the first to go.
    cache.delete(key);
    cache.set(key, known);
    return known && { id: req.id, ...known };
  }
  let result: HighlightResult | null;
  try {
    result = colour(hljs, req);
  } catch {
    // A grammar that fails on some input leaves that block plain.
    result = null;
  }
  if (key !== null) {
    cache.set(key, result && { html: result.html, language: result.language });
    if (cache.size > CACHE_ENTRIES) cache.delete(cache.keys().next().value!);
  }
  return result;
}

function colour(hljs: HLJSApi, req: HighlightRequest): HighlightResult | null {
  if (req.language !== null) {
    const name = canonicalNames(hljs).get(req.language.toLowerCase());
    if (!name) return null;
    const r = hljs.highlight(req.text, { language: name, ignoreIllegals: true });
    return { id: req.id, html: r.value, language: name };
  }
  // Detection over every language that allows it.
  const r = hljs.highlightAuto(req.text);
  return { id: req.id, html: r.value, language: r.language ?? 'plaintext' };
}

/**
 * Works through a job in slices of about `sliceMs`, handing each slice's results to `emit` and
 * yielding between slices so that cancellations (and, on the page, input) get their turn.
 */
export async function runSliced(
  hljs: HLJSApi,
  blocks: HighlightRequest[],
  emit: (results: HighlightResult[]) => void,
  isCancelled: () => boolean,
  yieldTurn: () => Promise<void>,
  sliceMs: number,
): Promise<void> {
  let i = 0;
  while (i < blocks.length) {
    if (isCancelled()) return;
    const sliceEnd = performance.now() + sliceMs;
    const results: HighlightResult[] = [];
    do {
      const r = highlightOne(hljs, blocks[i++]);
      if (r) results.push(r);
    } while (i < blocks.length && performance.now() < sliceEnd);
    if (results.length > 0) emit(results);
    if (i < blocks.length) await yieldTurn();
  }
}
