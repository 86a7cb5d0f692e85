// The page's side of colouring, with a stand-in Worker: results reach only jobs still current.
import { afterEach, expect, test, vi } from 'vitest';
import type { FromHighlighter, HighlightResult, ToHighlighter } from './highlightCore';

class FakeWorker {
  static all: FakeWorker[] = [];
  terminated = false;
  onmessage: ((e: MessageEvent<FromHighlighter>) => void) | null = null;
  onerror: (() => void) | null = null;
  sent: ToHighlighter[] = [];
  constructor() {
    FakeWorker.all.push(this);
  }
  postMessage(msg: ToHighlighter) {
    this.sent.push(msg);
  }
  terminate() {
    this.terminated = true;
  }
  reply(msg: FromHighlighter) {
    this.onmessage?.({ data: msg } as MessageEvent<FromHighlighter>);
  }
}
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

async function highlighter() {
  vi.resetModules();
  FakeWorker.all = [];
  vi.stubGlobal('Worker', FakeWorker);
  return import('./highlighter');
}

const block = [{ id: 0, text: 'x', language: 'sql' }];

test('the worker stops once idle for a while and a later job starts a new one; a job in time keeps it', async () => {
  vi.useFakeTimers();
  const { runHighlightJob, WORKER_IDLE_MS } = await highlighter();
  const job = () => runHighlightJob({ blocks: block, onResults: () => undefined, isStale: () => false });
  const finish = (w: FakeWorker) => w.reply({ type: 'done', job: w.sent.at(-1)!.job });

  const first = job();
  const w = FakeWorker.all[0]!;
  vi.advanceTimersByTime(WORKER_IDLE_MS * 2);
  expect(w.terminated).toBe(false); // busy, however long it takes
  finish(w);
  await first;
  vi.advanceTimersByTime(WORKER_IDLE_MS - 1);
  const second = job(); // just in time: the same worker
  finish(w);
  await second;
  expect(FakeWorker.all).toHaveLength(1);
  vi.advanceTimersByTime(WORKER_IDLE_MS);
  expect(w.terminated).toBe(true);

  const third = job();
  expect(FakeWorker.all).toHaveLength(2);
  finish(FakeWorker.all[1]!);
  await third;
});

test('a worker started ahead serves the next job, and one that gets none is stopped', async () => {
  vi.useFakeTimers();
  const { prepareHighlighter, runHighlightJob, PREPARED_WAIT_MS, WORKER_IDLE_MS } = await highlighter();
  prepareHighlighter();
  prepareHighlighter();
  expect(FakeWorker.all).toHaveLength(1);
  const w = FakeWorker.all[0]!;
  // The dialog stays up longer than an idle worker would live.
  vi.advanceTimersByTime(WORKER_IDLE_MS * 2);
  expect(w.terminated).toBe(false);
  const job = runHighlightJob({ blocks: block, onResults: () => undefined, isStale: () => false });
  expect(FakeWorker.all).toHaveLength(1);
  expect(w.sent).toEqual([expect.objectContaining({ type: 'job' })]);
  w.reply({ type: 'done', job: (w.sent[0] as { job: number }).job });
  await job;
  // Once it has worked, it is stopped as any idle worker.
  vi.advanceTimersByTime(WORKER_IDLE_MS);
  expect(w.terminated).toBe(true);

  prepareHighlighter();
  const unused = FakeWorker.all[1]!;
  vi.advanceTimersByTime(PREPARED_WAIT_MS - 1);
  expect(unused.terminated).toBe(false);
  vi.advanceTimersByTime(1);
  expect(unused.terminated).toBe(true);
});

test('a stale result drops its job and every queued job gone stale with it, and no other', async () => {
  const { runHighlightJob } = await highlighter();
  const closed = { stale: false };
  const got: Record<string, HighlightResult[]> = { a: [], b: [], c: [] };
  const job = (name: string, isStale: () => boolean) =>
    runHighlightJob({ blocks: block, onResults: (r) => got[name]!.push(...r), isStale });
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

test('jobs of a closed document are dropped at once, without waiting for their next results', async () => {
  const { runHighlightJob, dropStaleJobs } = await highlighter();
  const closed = { stale: false };
  const job = (isStale: () => boolean) => runHighlightJob({ blocks: block, onResults: () => undefined, isStale });
  const a = job(() => closed.stale);
  const b = job(() => false);
  const w = FakeWorker.all[0]!;
  const ids = w.sent.map((m) => m.job);
  dropStaleJobs(); // nothing stale yet
  expect(w.sent.filter((m) => m.type === 'cancel')).toEqual([]);
  closed.stale = true;
  dropStaleJobs();
  expect(w.sent.filter((m) => m.type === 'cancel').map((m) => m.job)).toEqual([ids[0]]);
  await a;
  w.reply({ type: 'done', job: ids[1]! });
  await b;
});
