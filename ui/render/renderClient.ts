// The page's side of rendering long documents: the text goes to a worker of the page's own
// origin and comes back as HTML pieces. Each document gets a worker of its own, stopped once
// it has answered: the parse of a long document leaves hundreds of megabytes behind in its
// heap, which an idle worker would keep. A new request stops the running one, so an outdated
// render of a huge document never delays the current one. Where no worker can run (tests, or
// a worker that failed to start), the page renders itself.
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

/** Renders `text` into pieces of about `chunkChars` of source each, off the UI thread where possible. */
export function renderInPieces(text: string, chunkChars: number): RenderJob {
  running?.();
  const job = nextJob++;
  let settle!: (chunks: string[] | null) => void;
  const result = new Promise<string[] | null>((resolve) => (settle = resolve));
  let done = false;
  const worker = startWorker();
  const finish = (chunks: string[] | null) => {
    if (done) return;
    done = true;
    worker?.terminate();
    if (running === cancel) running = null;
    settle(chunks);
  };
  const onPage = () =>
    renderOnPage(text, chunkChars).then(finish, (err: unknown) => {
      console.error('Rendering failed:', err);
      finish(null);
    });
  const cancel = () => finish(null);

  if (worker) {
    worker.onmessage = (event: MessageEvent<FromRenderer>) => {
      const msg = event.data;
      if (msg.job !== job) return;
      if ('chunks' in msg) finish(msg.chunks);
      else {
        console.error('Rendering failed:', msg.error);
        finish(null);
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
