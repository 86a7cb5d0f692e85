// @vitest-environment jsdom
// The worker side of long documents, with a stand-in Worker: pieces handed on as they arrive,
// one worker per document, stopped when it answers or is replaced, and the page taking over
// when a worker fails.
import { afterEach, describe, expect, test, vi } from 'vitest';
import { renderUnsanitizedChunks } from './markdown';
import type { FromRenderer, ToRenderer } from './renderClient';

class FakeWorker {
  static all: FakeWorker[] = [];
  onmessage: ((e: MessageEvent<FromRenderer>) => void) | null = null;
  onerror: (() => void) | null = null;
  sent: ToRenderer[] = [];
  terminated = false;
  constructor() {
    FakeWorker.all.push(this);
  }
  postMessage(msg: ToRenderer) {
    this.sent.push(msg);
  }
  terminate() {
    this.terminated = true;
  }
  send(msg: Record<string, unknown>) {
    this.onmessage?.({ data: { job: this.sent[this.sent.length - 1]!.job, ...msg } } as MessageEvent<FromRenderer>);
  }
  answer(chunks: string[]) {
    for (const piece of chunks) this.send({ piece });
    this.send({ done: chunks.length });
  }
}

/** Callbacks waiting for the page to be idle; `idle()` runs them. */
let waiting: (() => void)[] = [];
function idle() {
  const now = waiting;
  waiting = [];
  now.forEach((fn) => fn());
}

async function client() {
  vi.resetModules();
  FakeWorker.all = [];
  waiting = [];
  vi.stubGlobal('Worker', FakeWorker);
  vi.stubGlobal('requestIdleCallback', (fn: () => void) => waiting.push(fn));
  return import('./renderClient');
}
afterEach(() => vi.unstubAllGlobals());

describe('renderInPieces', () => {
  test('a worker per document, stopped once it has answered', async () => {
    const { renderInPieces } = await client();
    const job = renderInPieces('# A', 100);
    const [worker] = FakeWorker.all;
    expect(worker!.sent[0]).toMatchObject({ text: '# A', chunkChars: 100 });
    worker!.answer(['<h1>A</h1>\n']);
    expect(await job.result).toEqual(['<h1>A</h1>\n']);
    expect(worker!.terminated).toBe(true);
  });

  test('each piece is handed on as it arrives, before the last one', async () => {
    const { renderInPieces } = await client();
    const seen: string[] = [];
    const job = renderInPieces('# A\n\nB', 1, (piece) => seen.push(piece));
    const worker = FakeWorker.all[0]!;
    worker.send({ piece: '<h1>A</h1>\n' });
    expect(seen).toEqual(['<h1>A</h1>\n']);
    worker.send({ piece: '<p>B</p>\n' });
    worker.send({ done: 2 });
    expect(await job.result).toEqual(['<h1>A</h1>\n', '<p>B</p>\n']);
    expect(seen).toEqual(['<h1>A</h1>\n', '<p>B</p>\n']);
  });

  test.each([
    ['a worker that crashes after some pieces: the page renders the rest, none twice', 'crash', renderUnsanitizedChunks('# A\n\nB\n\nC', 1)],
    ['a render that fails after some pieces: the job ends without a result', 'error', null],
  ])('%s', async (_name, how, expected) => {
    const { renderInPieces } = await client();
    const seen: string[] = [];
    const job = renderInPieces('# A\n\nB\n\nC', 1, (piece) => seen.push(piece));
    const worker = FakeWorker.all[0]!;
    worker.send({ piece: '<h1>A</h1>\n' });
    if (how === 'crash') worker.onerror?.();
    else worker.send({ error: 'broken' });
    expect(await job.result).toEqual(expected);
    expect(seen).toEqual(expected ?? ['<h1>A</h1>\n']);
  });

  test('a new document stops the render of the previous one, whose late answer is ignored', async () => {
    const { renderInPieces } = await client();
    const first = renderInPieces('old', 100);
    const second = renderInPieces('new', 100);
    const [old, current] = FakeWorker.all;
    expect(old!.terminated).toBe(true);
    expect(await first.result).toBeNull();
    old!.answer(['<p>old</p>\n']);
    current!.answer(['<p>new</p>\n']);
    expect(await second.result).toEqual(['<p>new</p>\n']);
  });

  test('a worker that fails hands the document to the page, and later ones are rendered there', async () => {
    const { renderInPieces } = await client();
    const job = renderInPieces('Text *here*.', 100);
    FakeWorker.all[0]!.onerror?.();
    expect(await job.result).toEqual(renderUnsanitizedChunks('Text *here*.', 100));
    expect(await renderInPieces('More.', 100).result).toEqual(['<p>More.</p>\n']);
    expect(FakeWorker.all).toHaveLength(1);
  });

  test('a long text goes in parts, a task each, that join to it without splitting a character; cancelling stops them', async () => {
    const { renderInPieces } = await client();
    const { insertion } = await import('./insertion');
    const limit = insertion.postPartChars;
    insertion.postPartChars = 4;
    try {
      const text = 'abc\u{1f600}defghij\u{1f601}k';
      const job = renderInPieces(text, 100);
      const worker = FakeWorker.all[0]!;
      expect(worker.sent).toHaveLength(1);
      await vi.waitFor(() => expect(worker.sent.at(-1)!.more).toBeUndefined());
      expect(worker.sent.map((m) => m.text).join('')).toBe(text);
      expect(worker.sent.slice(0, -1).every((m) => m.more === true && m.job === worker.sent[0]!.job)).toBe(true);
      // Every part ends on a whole character.
      expect(worker.sent.filter((m) => /[\ud800-\udbff]$|^[\udc00-\udfff]/.test(m.text))).toEqual([]);
      worker.answer(['<p>x</p>\n']);
      expect(await job.result).toEqual(['<p>x</p>\n']);

      const cancelled = renderInPieces('x'.repeat(40), 100);
      cancelled.cancel();
      await new Promise((resolve) => setTimeout(resolve, 20));
      expect(FakeWorker.all[1]!.sent).toHaveLength(1);
    } finally {
      insertion.postPartChars = limit;
    }
  });

  test('cancelling stops the worker and resolves with nothing', async () => {
    const { renderInPieces } = await client();
    const job = renderInPieces('x', 100);
    job.cancel();
    expect(FakeWorker.all[0]!.terminated).toBe(true);
    expect(await job.result).toBeNull();
  });
});

describe('the spare worker', () => {
  const live = () => FakeWorker.all.filter((w) => !w.terminated);

  test('is warmed ahead, taken by the next document, and replaced once the page is idle', async () => {
    const { prepareSpareWorker, renderInPieces } = await client();
    prepareSpareWorker();
    const spare = FakeWorker.all[0]!;
    expect(spare.sent).toEqual([expect.objectContaining({ warm: true })]);
    const seen: string[] = [];
    const job = renderInPieces('# A', 100, (piece) => seen.push(piece));
    expect(FakeWorker.all).toEqual([spare]);
    expect(spare.sent[1]).toMatchObject({ text: '# A', chunkChars: 100 });
    spare.answer(['<h1>A</h1>\n']);
    expect(await job.result).toEqual(['<h1>A</h1>\n']);
    expect(seen).toEqual(['<h1>A</h1>\n']);
    expect(spare.terminated).toBe(true);
    expect(FakeWorker.all).toHaveLength(1);
    idle();
    expect(FakeWorker.all).toHaveLength(2);
    expect(FakeWorker.all[1]!.sent).toEqual([expect.objectContaining({ warm: true })]);
  });

  test('opens that finish, fail, are cancelled or replaced leave only the spare and the running worker', async () => {
    const { prepareSpareWorker, renderInPieces } = await client();
    prepareSpareWorker();
    let job = renderInPieces('0', 100);
    for (let i = 1; i <= 24; i++) {
      const running = live().find((w) => w.sent.some((m) => !m.warm))!;
      if (i % 4 === 0) running.answer(['<p>x</p>\n']);
      else if (i % 4 === 1) job.cancel();
      else if (i % 4 === 2) running.send({ error: 'broken' });
      // Otherwise the next open replaces the running one.
      if (i % 3 === 0) idle();
      expect(live().length).toBeLessThanOrEqual(2);
      job = renderInPieces(String(i), 100);
      expect(live().length).toBeLessThanOrEqual(2);
    }
    job.cancel();
    idle();
    expect(live()).toHaveLength(1);
    expect(live()[0]!.sent).toEqual([expect.objectContaining({ warm: true })]);
  });

  test('one that fails to load hands documents to the page and is not started again', async () => {
    const { prepareSpareWorker, renderInPieces } = await client();
    prepareSpareWorker();
    FakeWorker.all[0]!.onerror?.();
    expect(await renderInPieces('Text *here*.', 100).result).toEqual(renderUnsanitizedChunks('Text *here*.', 100));
    idle();
    prepareSpareWorker();
    expect(FakeWorker.all).toHaveLength(1);
  });
});

test('warming up runs once after the first frame, a step per idle moment, leaves the page as it was and ends with a spare worker', async () => {
  const { warmRendering } = await client();
  const frames: (() => void)[] = [];
  vi.stubGlobal('requestAnimationFrame', (fn: () => void) => frames.push(fn));
  const before = document.body.innerHTML;
  warmRendering();
  warmRendering();
  expect(frames).toHaveLength(1);
  frames[0]!();
  await new Promise((resolve) => setTimeout(resolve, 0));
  // The sample's layout goes in several steps, each leaving the page as it was.
  let steps = 0;
  while (waiting.length > 0 && steps < 40) {
    expect(document.body.innerHTML).toBe(before);
    idle();
    steps++;
  }
  expect(steps).toBeGreaterThan(6);
  expect(waiting).toHaveLength(0);
  expect(FakeWorker.all).toHaveLength(1);
  expect(FakeWorker.all[0]!.sent).toEqual([expect.objectContaining({ warm: true })]);
});
