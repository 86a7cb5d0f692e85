// The page's side of code colouring: jobs go to a worker of the page's own origin; where no
// worker can run (tests, or a worker that failed to start), the page colours in idle slices.
import type { HLJSApi } from 'highlight.js';
import {
  runSliced,
  type FromHighlighter,
  type HighlightRequest,
  type HighlightResult,
  type ToHighlighter,
} from './highlightCore';

export interface HighlightJob {
  blocks: HighlightRequest[];
  /** Receives results in batches, in request order. */
  onResults: (results: HighlightResult[]) => void;
  /** True once the results would land on replaced HTML; the job is then abandoned. */
  isStale: () => boolean;
}

interface Pending {
  job: HighlightJob;
  resolve: () => void;
}

let worker: Worker | null = null;
let workerBroken = false;
let nextJob = 1;
const pending = new Map<number, Pending>();

/**
 * How long the worker may stay idle before it is stopped. Colouring a long document leaves
 * tens of megabytes in the worker's heap (automatic detection runs every grammar over each
 * block) which an idle worker would keep; a new worker loads the grammars again in a fraction
 * of a second, off the UI thread.
 */
export const WORKER_IDLE_MS = 5000;
let idleTimer: ReturnType<typeof setTimeout> | null = null;

/**
 * How long a worker started ahead of a document (see `prepareHighlighter`) waits for its first
 * job: long enough for a person to pick a file in the open dialog.
 */
export const PREPARED_WAIT_MS = 60_000;

function stopWhenIdle(after = WORKER_IDLE_MS): void {
  if (pending.size > 0 || !worker) return;
  if (idleTimer !== null) clearTimeout(idleTimer);
  idleTimer = setTimeout(() => {
    idleTimer = null;
    if (pending.size > 0 || !worker) return;
    worker.terminate();
    worker = null;
  }, after);
}

/**
 * Starts the worker ahead of a document that is about to be shown, such as while the open
 * dialog is up: a worker started with the document's first code block loads its grammars
 * first, and the code of the first document opened stayed uncoloured for 0.3-0.4 s after it
 * showed. A worker that gets no job is stopped again.
 */
export function prepareHighlighter(): void {
  if (worker || pending.size > 0) return;
  if (getWorker()) stopWhenIdle(PREPARED_WAIT_MS);
}

function getWorker(): Worker | null {
  if (workerBroken || typeof Worker === 'undefined') return null;
  if (worker) return worker;
  try {
    worker = new Worker(new URL('./highlight.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    workerBroken = true;
    return null;
  }
  worker.onmessage = (event: MessageEvent<FromHighlighter>) => {
    const msg = event.data;
    const entry = pending.get(msg.job);
    if (!entry) return;
    if (msg.type === 'done') {
      pending.delete(msg.job);
      entry.resolve();
      stopWhenIdle();
    } else if (entry.job.isStale()) {
      // Whatever made this job stale (new HTML, a closed document) usually made the jobs queued
      // behind it stale too: they are dropped now rather than each coloured for a slice first.
      for (const [id, other] of pending) if (other.job.isStale()) cancel(id);
    } else {
      entry.job.onResults(msg.results);
    }
  };
  worker.onerror = () => {
    // The worker could not load or crashed: finish what was asked on the page instead.
    workerBroken = true;
    worker?.terminate();
    worker = null;
    const jobs = [...pending.values()];
    pending.clear();
    for (const entry of jobs) void runOnPage(entry.job).then(entry.resolve);
  };
  return worker;
}

function cancel(job: number): void {
  const entry = pending.get(job);
  if (!entry) return;
  pending.delete(job);
  worker?.postMessage({ type: 'cancel', job } satisfies ToHighlighter);
  entry.resolve();
  stopWhenIdle();
}

/**
 * Drops at once the jobs whose blocks are no longer shown (their document closed), rather than
 * when their next results arrive: until then each job holds on to its document's code blocks.
 */
export function dropStaleJobs(): void {
  for (const [id, entry] of pending) if (entry.job.isStale()) cancel(id);
}

let pageHljs: Promise<HLJSApi> | null = null;

function idleTurn(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestIdleCallback === 'function') requestIdleCallback(() => resolve(), { timeout: 100 });
    else setTimeout(resolve, 0);
  });
}

async function runOnPage(job: HighlightJob): Promise<void> {
  pageHljs ??= import('highlight.js').then((m) => m.default);
  const hljs = await pageHljs;
  // Short slices keep the page responsive while it colours.
  await runSliced(hljs, job.blocks, job.onResults, job.isStale, idleTurn, 8);
}

/** Colours the blocks of one job; resolves when all results were delivered or the job was dropped. */
export function runHighlightJob(job: HighlightJob): Promise<void> {
  if (job.blocks.length === 0) return Promise.resolve();
  const w = getWorker();
  if (!w) return runOnPage(job);
  if (idleTimer !== null) {
    clearTimeout(idleTimer);
    idleTimer = null;
  }
  const id = nextJob++;
  return new Promise<void>((resolve) => {
    pending.set(id, { job, resolve });
    w.postMessage({ type: 'job', job: id, blocks: job.blocks } satisfies ToHighlighter);
  });
}
