// The page's side of colouring, with a stand-in Worker: results reach only jobs still current.
import { afterEach, expect, test, vi } from 'vitest';
import type { FromHighlighter, HighlightResult, ToHighlighter } from './highlightCore';

class FakeWorker {
  static all: FakeWorker[] = [];
  onmessage: ((e: MessageEvent<FromHighlighter>) => void) | null = null;
  onerror: (() => void) | null = null;
  sent: ToHighlighter[] = [];
  constructor() {
    FakeWorker.all.push(this);
  }
  postMessage(msg: ToHighlighter) {
    this.sent.push(msg);
  }
  terminate() {}
  reply(msg: FromHighlighter) {
    this.onmessage?.({ data: msg } as MessageEvent<FromHighlighter>);
  }
}
afterEach(() => vi.unstubAllGlobals());

test('a stale result drops its job and every queued job gone stale with it, and no other', async () => {
  vi.resetModules();
  FakeWorker.all = [];
  vi.stubGlobal('Worker', FakeWorker);
  const { runHighlightJob } = await import('./highlighter');
  const closed = { stale: false };
  const got: Record<string, HighlightResult[]> = { a: [], b: [], c: [] };
  const job = (name: string, isStale: () => boolean) =>
    runHighlightJob({ blocks: [{ id: 0, text: 'x', language: 'sql' }], onResults: (r) => got[name]!.push(...r), isStale });
  const a = job('a', () => closed.stale);
  const b = job('b', () => closed.stale);
  const c = job('c', () => false);
  const w = FakeWorker.all[0]!;
  const ids = w.sent.map((m) => m.job);
  closed.stale = true;
  w.reply({ type: 'results', job: ids[0]!, results: [{ id: 0, html: '<b>x</b>', language: 'sql' }] });
  expect(w.sent.filter((m) => m.type === 'cancel').map((m) => m.job)).toEqual([ids[0], ids[1]]);
  await Promise.all([a, b]);
  // A late answer for a dropped job goes nowhere; the current job still gets its results.
  w.reply({ type: 'results', job: ids[1]!, results: [{ id: 0, html: '<b>x</b>', language: 'sql' }] });
  w.reply({ type: 'results', job: ids[2]!, results: [{ id: 0, html: '<i>x</i>', language: 'sql' }] });
  w.reply({ type: 'done', job: ids[2]! });
  await c;
  expect(got).toEqual({ a: [], b: [], c: [{ id: 0, html: '<i>x</i>', language: 'sql' }] });
});
