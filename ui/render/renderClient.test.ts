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
    this.onmessage?.({ data: { job: this.sent[0]!.job, ...msg } } as MessageEvent<FromRenderer>);
  }
  answer(chunks: string[]) {
    for (const piece of chunks) this.send({ piece });
    this.send({ done: chunks.length });
  }
}

async function client() {
  vi.resetModules();
  FakeWorker.all = [];
  vi.stubGlobal('Worker', FakeWorker);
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

  test('cancelling stops the worker and resolves with nothing', async () => {
    const { renderInPieces } = await client();
    const job = renderInPieces('x', 100);
    job.cancel();
    expect(FakeWorker.all[0]!.terminated).toBe(true);
    expect(await job.result).toBeNull();
  });
});
