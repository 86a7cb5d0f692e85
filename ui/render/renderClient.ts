// The page's side of rendering long documents: the text goes to a worker of the page's own
// origin and comes back as HTML pieces, each sent as soon as it is rendered, so that the page
// inserts the first pieces while the worker renders the rest. Each document gets a worker of
// its own, stopped once it has answered: the parse of a long document leaves hundreds of
// megabytes behind in its heap, which an idle worker would keep. A new request stops the
// running one, so an outdated render of a huge document never delays the current one. Where no
// worker can run (tests, or a worker that failed to start), the page renders itself.
import { renderUnsanitizedChunks } from './markdown';
import { SANITIZE_MEASURE } from './sanitize';
import { SLICE_MEASURE } from './insertion';
import { COLOUR_MEASURE } from './decorations';

export interface ToRenderer {
  job: number;
  text: string;
  chunkChars: number;
}
/** A piece as soon as it is rendered; then the number of pieces sent, or an error. */
export type FromRenderer = { job: number; piece: string } | { job: number; done: number } | { job: number; error: string };

export interface RenderJob {
  /** Resolves with all the pieces, or null when the job was cancelled, replaced or failed. */
  result: Promise<string[] | null>;
  cancel: () => void;
}

/**
 * The pieces of a document as they arrive: the insertion takes what is there and is told
 * (`onChange`) when more comes or the last piece is in.
 */
export class PieceFeed {
  readonly pieces: string[] = [];
  ended = false;
  onChange: (() => void) | null = null;
  push(piece: string): void {
    this.pieces.push(piece);
    this.onChange?.();
  }
  end(): void {
    if (this.ended) return;
    this.ended = true;
    this.onChange?.();
  }
}

/** The name of the timeline entries that mark each piece's arrival, from the request on. */
export const PIECE_MEASURE = 'quillora:piece';
/** The name of the timeline entry of a long document's stand-in, rendered on the page. */
export const OPENING_MEASURE = 'quillora:opening';
/** The name of the timeline entry of putting the stand-in into the page. */
export const OPENING_INSERT_MEASURE = 'quillora:opening-insert';
/** The name of the timeline entries of the decoration pass after an insertion. */
export const DECORATE_MEASURE = 'quillora:decorate';

let workerBroken = false;
let nextJob = 1;
let running: (() => void) | null = null;

function renderOnPage(text: string, chunkChars: number): Promise<string[]> {
  return new Promise((resolve, reject) =>
    setTimeout(() => {
      try {
        resolve(renderUnsanitizedChunks(text, chunkChars));
      } catch (err) {
        reject(err instanceof Error ? err : new Error(String(err)));
      }
    }, 0),
  );
}

function startWorker(): Worker | null {
  if (workerBroken || typeof Worker === 'undefined') return null;
  try {
    return new Worker(new URL('./render.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    workerBroken = true;
    return null;
  }
}

/**
 * Renders `text` into pieces of about `chunkChars` of source each, off the UI thread where
 * possible. `onPiece` receives each piece, in order, as soon as it is there.
 */
export function renderInPieces(text: string, chunkChars: number, onPiece?: (piece: string) => void): RenderJob {
  running?.();
  const job = nextJob++;
  // The page's performance timeline tells how long a document took to render and sanitize
  // (benchmarks read it); it holds the figures of the latest long document only.
  const started = performance.now();
  for (const name of [SANITIZE_MEASURE, PIECE_MEASURE, SLICE_MEASURE, COLOUR_MEASURE, DECORATE_MEASURE]) performance.clearMeasures?.(name);
  let settle!: (chunks: string[] | null) => void;
  const result = new Promise<string[] | null>((resolve) => (settle = resolve));
  let done = false;
  const pieces: string[] = [];
  const deliver = (piece: string) => {
    if (done) return;
    pieces.push(piece);
    performance.measure?.(PIECE_MEASURE, { start: started, end: performance.now() });
    onPiece?.(piece);
  };
  const worker = startWorker();
  const finish = (ok: boolean) => {
    if (done) return;
    done = true;
    worker?.terminate();
    if (running === cancel) running = null;
    settle(ok ? pieces : null);
  };
  // The page renders the whole document, and delivers what the worker had not sent yet.
  const onPage = () =>
    renderOnPage(text, chunkChars).then(
      (chunks) => {
        for (const piece of chunks.slice(pieces.length)) deliver(piece);
        finish(true);
      },
      (err: unknown) => {
        console.error('Rendering failed:', err);
        finish(false);
      },
    );
  const cancel = () => finish(false);

  if (worker) {
    worker.onmessage = (event: MessageEvent<FromRenderer>) => {
      const msg = event.data;
      if (msg.job !== job) return;
      if ('piece' in msg) deliver(msg.piece);
      else if ('done' in msg) finish(true);
      else {
        console.error('Rendering failed:', msg.error);
        finish(false);
      }
    };
    worker.onerror = () => {
      // The worker could not load or crashed: the page renders what was asked instead.
      workerBroken = true;
      worker.terminate();
      if (!done) void onPage();
    };
    worker.postMessage({ job, text, chunkChars } satisfies ToRenderer);
  } else {
    void onPage();
  }
  running = cancel;
  return { result, cancel };
}
