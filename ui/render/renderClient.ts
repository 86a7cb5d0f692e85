// The page's side of rendering long documents: the text goes to a worker of the page's own
// origin and comes back as HTML pieces. One document is rendered at a time; a new request
// while one is running stops that worker and starts afresh, so an outdated render of a huge
// document never delays the current one. A worker serves one document and is then stopped:
// the parse of a long document leaves hundreds of megabytes behind in its heap, which an idle
// worker would keep. Where no worker can run (tests, or a worker that failed to start), the
// page renders itself.
import { renderUnsanitizedChunks } from './markdown';

export interface ToRenderer {
  job: number;
  text: string;
  chunkChars: number;
}
export type FromRenderer = { job: number; chunks: string[] } | { job: number; error: string };

export interface RenderJob {
  /** Resolves with the pieces, or null when the job was cancelled or replaced. */
  result: Promise<string[] | null>;
  cancel: () => void;
}

let worker: Worker | null = null;
let workerBroken = false;
let nextJob = 1;
let running: { job: number; finish: (chunks: string[] | null) => void; text: string; chunkChars: number } | null = null;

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
  let w: Worker;
  try {
    w = new Worker(new URL('./render.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    workerBroken = true;
    return null;
  }
  w.onmessage = (event: MessageEvent<FromRenderer>) => {
    const msg = event.data;
    if (!running || running.job !== msg.job) return;
    const { finish } = running;
    running = null;
    w.terminate();
    if (worker === w) worker = null;
    if ('chunks' in msg) finish(msg.chunks);
    else {
      console.error('Rendering failed:', msg.error);
      finish(null);
    }
  };
  w.onerror = () => {
    // The worker could not load or crashed: the page renders what was asked instead.
    workerBroken = true;
    w.terminate();
    if (worker === w) worker = null;
    const job = running;
    running = null;
    if (job) renderOnPage(job.text, job.chunkChars).then(job.finish, () => job.finish(null));
  };
  return w;
}

/** Renders `text` into pieces of about `chunkChars` of source each, off the UI thread where possible. */
export function renderInPieces(text: string, chunkChars: number): RenderJob {
  if (running) {
    // The worker is busy with an outdated document: stop it rather than wait for it.
    running.finish(null);
    running = null;
    worker?.terminate();
    worker = null;
  }
  const job = nextJob++;
  let settle!: (chunks: string[] | null) => void;
  const result = new Promise<string[] | null>((resolve) => (settle = resolve));
  let done = false;
  const finish = (chunks: string[] | null) => {
    if (done) return;
    done = true;
    settle(chunks);
  };
  worker ??= startWorker();
  if (worker) {
    running = { job, finish, text, chunkChars };
    worker.postMessage({ job, text, chunkChars } satisfies ToRenderer);
  } else {
    renderOnPage(text, chunkChars).then(finish, (err: unknown) => {
      console.error('Rendering failed:', err);
      finish(null);
    });
  }
  return {
    result,
    cancel: () => {
      finish(null);
      if (running?.job === job) {
        running = null;
        worker?.terminate();
        worker = null;
      }
    },
  };
}
