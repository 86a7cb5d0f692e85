// The page's side of rendering long documents: the text goes to a worker of the page's own
// origin and comes back as HTML pieces, each sent as soon as it is rendered, so that the page
// inserts the first pieces while the worker renders the rest. Each document gets a worker of
// its own, stopped once it has answered: the parse of a long document leaves hundreds of
// megabytes behind in its heap, which an idle worker would keep. A new request stops the
// running one, so an outdated render of a huge document never delays the current one. Where no
// worker can run (tests, or a worker that failed to start), the page renders itself.
//
// Starting a worker (loading its module, setting up the renderer, the first render's cold code)
// takes about half a second, which a long document's first piece would wait for. So one spare
// worker is started and warmed on a small sample while the page is idle, and the next document
// takes it; a new spare is made once the page is idle again. A spare holds only the renderer
// and that sample (the web process measured some 14 MB larger at the welcome screen with the
// spare and the page's own warm-up together).
import { openingOf, renderMarkdown, renderUnsanitized, renderUnsanitizedChunks } from './markdown';
import { SANITIZE_MEASURE, sanitizeToFragment } from './sanitize';
import { insertion, SLICE_MEASURE } from './insertion';
import { COLOUR_MEASURE } from './decorations';
import { drawSheetShadow } from './sheetShadow';

export interface ToRenderer {
  job: number;
  text: string;
  chunkChars: number;
  /** Render and answer nothing: a spare worker warming up. */
  warm?: true;
  /** `text` is a part of the document, and more follows: the worker renders once it has all. */
  more?: true;
}
/**
 * A piece as soon as it is rendered (`kept` when the sanitizer would keep all of it as it is);
 * then the number of pieces sent, or an error.
 */
export type FromRenderer = { job: number; piece: string; kept?: boolean } | { job: number; done: number } | { job: number; error: string };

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
  /** The pieces the sanitizer would keep as they are, by their place in `pieces`. */
  readonly kept = new Set<number>();
  ended = false;
  onChange: (() => void) | null = null;
  push(piece: string, kept = false): void {
    if (kept) this.kept.add(this.pieces.length);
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
/** The name of the timeline entry of rendering a short document on the page. */
export const RENDER_MEASURE = 'quillora:render';
/** The name of the timeline entry of the view's first render and commit. */
export const MOUNT_MEASURE = 'quillora:mount';
/** The name of the timeline entry of putting the stand-in into the page. */
export const OPENING_INSERT_MEASURE = 'quillora:opening-insert';
/** The name of the timeline entries of the decoration pass after an insertion. */
export const DECORATE_MEASURE = 'quillora:decorate';

let workerBroken = false;
let nextJob = 1;
let running: (() => void) | null = null;
let spare: Worker | null = null;
let spareWanted = false;

/**
 * What a spare worker renders to warm up: a little of every construct the renderer knows, and
 * every size, weight and slant of type a document commonly shows.
 */
const WARM_SAMPLE = `# Sample

Some *emphasis*, **strong** and \`code\`, a [link](https://example.com) and www.example.org,
"quotes" -- dashes... (c) and a note.[^1] 中文English混排。

## Section with \`code\`

### Third level

#### Fourth level

##### Fifth level

###### Sixth level

***Both*** and ~~struck~~, **strong \`code\`**, <kbd>Ctrl</kbd>, H<sub>2</sub>O and x<sup>2</sup>.

---

- item
- [ ] task
- [x] done

1. first
2. second

> [!NOTE]
> A callout.

| a | b |
|:--|--:|
| 1 | 2 |

\`\`\`ts
const x: number = 1;
\`\`\`

<details><summary>More</summary><p>Raw <em>HTML</em>.</p></details>

[^1]: The note.
`;

/**
 * Runs `fn` once the page is idle (or after at most `timeout` ms). This WebKit has no idle
 * callbacks: there, a pause of `pause` ms leaves room for input and frames.
 */
function whenIdle(fn: () => void, timeout = 2000, pause = 200): void {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(() => fn(), { timeout });
  else setTimeout(fn, pause);
}

/**
 * The pause between warming steps where the page has no idle callbacks: a frame or two for
 * input, short enough that the warm-up is over within a second or so of the window showing.
 */
const WARM_PAUSE = 40;

/**
 * Starts a worker for the next long document and warms it, unless one is waiting already.
 * Meant to run while the page is idle.
 */
export function prepareSpareWorker(): void {
  spareWanted = true;
  if (spare) return;
  const worker = startWorker();
  if (!worker) return;
  worker.onerror = () => {
    // It could not load: long documents are rendered on the page from now on.
    workerBroken = true;
    worker.terminate();
    if (spare === worker) spare = null;
  };
  worker.postMessage({ job: 0, text: WARM_SAMPLE, chunkChars: 1024, warm: true } satisfies ToRenderer);
  spare = worker;
}

let warmed = false;

/** Blocks of the sample laid out per warming step: each new size or weight of type costs its first layout 10-25 ms. */
const WARM_LAYOUT_BLOCKS = 3;

/**
 * The steps that lay the sample out, a few blocks each: laid out once, the fonts of every kind
 * of block are found and measured. Done in the frame that shows the first document instead,
 * that took 120-145 ms of its style and layout, against 15-25 ms for the next document.
 */
function layoutSteps(html: string): (() => void)[] {
  const template = document.createElement('template');
  template.innerHTML = html;
  const blocks = [...template.content.children].map((el) => el.outerHTML);
  const steps: (() => void)[] = [];
  for (let i = 0; i < blocks.length; i += WARM_LAYOUT_BLOCKS) {
    const part = blocks.slice(i, i + WARM_LAYOUT_BLOCKS).join('');
    steps.push(() => layOutHidden(part));
  }
  return steps;
}

/**
 * Lays out `html` once in the document's own classes, hidden and off-screen, and takes it out
 * again in the same task: the first layout of a document is what looks up its fonts (the
 * fallbacks for scripts the named fonts lack among them) and resolves its style rules.
 */
function layOutHidden(html: string): void {
  const host = document.createElement('div');
  host.setAttribute('aria-hidden', 'true');
  host.style.cssText = 'position:fixed;left:-10000px;top:0;width:800px;visibility:hidden;pointer-events:none;contain:layout paint';
  const article = host.appendChild(document.createElement('article'));
  article.className = 'markdown-body';
  const content = article.appendChild(document.createElement('div'));
  content.className = 'markdown-content';
  content.innerHTML = html;
  document.body.append(host);
  try {
    host.getBoundingClientRect();
  } finally {
    host.remove();
  }
}

/** Times the stand-in of a long document is rendered to warm up: see `warmRendering`. */
const WARM_OPENINGS = 3;

/**
 * Once the window has painted and the page is idle, runs the page's own rendering code on a
 * small sample off-screen (the first style and layout of a document, Markdown, sanitizing to a
 * string and to nodes, the stand-in of a long document), draws the sheet's shadow image and
 * starts the spare worker, so that the first document opened does not pay for all that being
 * done for the first time.
 * The stand-in, which is rendered in the frame that opens the document, is rendered a few
 * times: run once, its code is still interpreted, and the first long document's stand-in took
 * 53-58 ms to render against about 20 ms for the next one (34-46 ms after three runs).
 * Runs once, a step per idle moment.
 */
export function warmRendering(): void {
  if (warmed) return;
  warmed = true;
  // Every document's first frame lays out type, and only long ones render a stand-in: the
  // layout goes first.
  const steps = [
    () => void steps.unshift(...layoutSteps(renderMarkdown(WARM_SAMPLE))),
    () => void drawSheetShadow(),
    () => {
      sanitizeToFragment(renderUnsanitized(WARM_SAMPLE));
      performance.clearMeasures?.(SANITIZE_MEASURE);
    },
    ...Array.from({ length: WARM_OPENINGS }, () => () => void renderMarkdown(openingOf(WARM_SAMPLE.repeat(8), insertion.openingChars))),
    prepareSpareWorker,
  ];
  const next = () => {
    const step = steps.shift();
    if (!step) return;
    try {
      step();
    } catch (err) {
      console.error('Warming the renderer failed:', err);
    }
    whenIdle(next, 2000, WARM_PAUSE);
  };
  // After the first paint: a frame, then a task, then an idle moment.
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(() => whenIdle(next, 2000, WARM_PAUSE), 0));
}

/** The spare worker, taken for a job, or a new one. */
function takeWorker(): Worker | null {
  const worker = spare;
  spare = null;
  return worker ?? startWorker();
}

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
 * Sends `text` to the worker: a long one in parts of `postPartChars`, a task each, so that
 * copying it does not hold the page for one long step; the parts stop once `stopped`.
 */
function postInParts(worker: Worker, job: number, text: string, chunkChars: number, stopped: () => boolean): void {
  let at = 0;
  const next = () => {
    if (stopped()) return;
    let end = Math.min(text.length, at + insertion.postPartChars);
    // Both halves of a surrogate pair go in the same part.
    if (end < text.length && (text.charCodeAt(end - 1) & 0xfc00) === 0xd800) end++;
    const more = end < text.length;
    worker.postMessage({ job, text: at === 0 && !more ? text : text.slice(at, end), chunkChars, ...(more ? { more: true } : {}) } satisfies ToRenderer);
    at = end;
    if (more) setTimeout(next, 0);
  };
  next();
}

/**
 * Renders `text` into pieces of about `chunkChars` of source each, off the UI thread where
 * possible. `onPiece` receives each piece, in order, as soon as it is there.
 */
export function renderInPieces(text: string, chunkChars: number, onPiece?: (piece: string, kept: boolean) => void): RenderJob {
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
  const deliver = (piece: string, kept = false) => {
    if (done) return;
    pieces.push(piece);
    performance.measure?.(PIECE_MEASURE, { start: started, end: performance.now() });
    onPiece?.(piece, kept);
  };
  const worker = takeWorker();
  const finish = (ok: boolean) => {
    if (done) return;
    done = true;
    worker?.terminate();
    if (running === cancel) running = null;
    settle(ok ? pieces : null);
    // The next long document gets a worker ready too, once the page has time for it.
    if (spareWanted && worker) whenIdle(prepareSpareWorker);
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
      if ('piece' in msg) deliver(msg.piece, msg.kept === true);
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
    postInParts(worker, job, text, chunkChars, () => done);
  } else {
    void onPage();
  }
  running = cancel;
  return { result, cancel };
}
