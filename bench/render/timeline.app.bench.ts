// WebKit's own timeline of opening a document in a freshly started app: every rendering frame
// of the first seconds over a threshold, with the time of its style, layout, painting and script
// as WebKit recorded them. Where the other benches can only say "not the page's own steps", this
// says which of WebKit's. The app runs without WebDriver, its page open to WebKit's remote
// inspector (test builds only, QUILLORA_INSPECTABLE=1), and the timeline is recorded over the
// inspector's WebSocket.
// Run: npx vitest run --config bench/workspace/vitest.config.ts bench/render/timeline.app.bench.ts
// Environment: QUILLORA_BENCH_CHARS=3000 (a generated document of about that many characters)
// or QUILLORA_BENCH_FILE=path; QUILLORA_BENCH_DELAY=1000 (ms between the window showing and the
// open); QUILLORA_BENCH_FRAME_MS=20 (frames shown); QUILLORA_BENCH_BINARY=path (a test build).
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { it } from 'vitest';
import WebSocket from 'ws';
import { launchPlain } from '../../tests/e2e/harness';
import { generateDocument } from './generate';

const CHARS = Number(process.env.QUILLORA_BENCH_CHARS ?? 3000);
const DELAY = Number(process.env.QUILLORA_BENCH_DELAY ?? 1000);
const FRAME_MS = Number(process.env.QUILLORA_BENCH_FRAME_MS ?? 20);
const PORT = 9300 + (process.pid % 500);
/** How long after the open the timeline is recorded. */
const RECORD_MS = 3000;

interface TimelineRecord {
  type: string;
  startTime: number;
  endTime?: number;
  data?: Record<string, unknown>;
  children?: TimelineRecord[];
}

const ms = (r: TimelineRecord) => ((r.endTime ?? r.startTime) - r.startTime) * 1000;

/** Time of each kind of record inside `r`; a layout forced inside a style recalculation or a script counts in both. */
function byKind(r: TimelineRecord, into: Record<string, number> = {}): Record<string, number> {
  for (const child of r.children ?? []) {
    into[child.type] = (into[child.type] ?? 0) + ms(child);
    byKind(child, into);
  }
  return into;
}

/** The longest script record in a frame: its kind, where it starts in the page's code, its time. */
function longestScript(frame: TimelineRecord): string {
  let best: TimelineRecord | null = null;
  const visit = (r: TimelineRecord) => {
    for (const child of r.children ?? []) {
      if (['FunctionCall', 'TimerFire', 'EventDispatch', 'FireAnimationFrame', 'EvaluateScript', 'ObserverCallback'].includes(child.type) && (!best || ms(child) > ms(best))) best = child;
      visit(child);
    }
  };
  visit(frame);
  if (!best || ms(best) < 1) return '';
  const found: TimelineRecord = best;
  const data = found.data ?? {};
  const where = data.scriptName ? `${String(data.scriptName).split('/').pop()}:${data.scriptLine}:${data.scriptColumn}` : String(data.type ?? '');
  return `${found.type} ${where} ${ms(found).toFixed(0)} ms`;
}

function documentText(): string {
  if (process.env.QUILLORA_BENCH_FILE) return readFileSync(process.env.QUILLORA_BENCH_FILE, 'utf8');
  const text = generateDocument(CHARS);
  return '# Document\n\n' + text.slice(0, text.lastIndexOf('\n\n', CHARS) + 2);
}

/** A connection to the page's target on the inspector: commands and the events they bring. */
async function connect(): Promise<{ send: (method: string, params?: object) => Promise<unknown>; records: TimelineRecord[]; close: () => void }> {
  let list = '';
  for (let i = 0; i < 40 && !/socket\/\d+\/\d+\/WebPage/.test(list); i++) {
    list = await fetch(`http://127.0.0.1:${PORT}/`).then((r) => r.text(), () => '');
    if (!/socket\/\d+\/\d+\/WebPage/.test(list)) await new Promise((r) => setTimeout(r, 250));
  }
  const path = /socket\/\d+\/\d+\/WebPage/.exec(list)?.[0];
  if (!path) throw new Error('the page is not listed by the inspector: is this a test build?');
  const ws = new WebSocket(`ws://127.0.0.1:${PORT}/${path}`);
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  const records: TimelineRecord[] = [];
  const answers = new Map<number, (value: unknown) => void>();
  let page: string | null = null;
  ws.on('message', (data) => {
    const message = JSON.parse(String(data));
    if (message.method === 'Target.targetCreated' && message.params.targetInfo.type === 'page') page = message.params.targetInfo.targetId;
    if (message.method !== 'Target.dispatchMessageFromTarget') return;
    const inner = JSON.parse(message.params.message);
    if (inner.id !== undefined) answers.get(inner.id)?.(inner);
    else if (inner.method === 'Timeline.eventRecorded') records.push(inner.params.record);
  });
  for (let i = 0; i < 50 && !page; i++) await new Promise((r) => setTimeout(r, 100));
  if (!page) throw new Error('the inspector named no page target');
  let nextId = 1;
  const send = (method: string, params: object = {}) =>
    new Promise<unknown>((resolve, reject) => {
      const id = nextId++;
      const timer = setTimeout(() => reject(new Error(`${method}: no answer`)), 10000);
      answers.set(id, (value) => {
        clearTimeout(timer);
        answers.delete(id);
        resolve(value);
      });
      ws.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: { targetId: page, message: JSON.stringify({ id, method, params }) } }));
    });
  return { send, records, close: () => ws.close() };
}

it('records WebKit’s timeline of the first document opened', async () => {
  const home = mkdtempSync(join(tmpdir(), 'quillora-timeline-'));
  mkdirSync(join(home, 'Documents'), { recursive: true });
  const file = join(home, 'Documents', 'document.md');
  writeFileSync(file, documentText());
  const binary = process.env.QUILLORA_BENCH_BINARY;
  const app = await launchPlain({
    home,
    dialogAnswers: [file],
    env: { QUILLORA_INSPECTABLE: '1', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${PORT}` },
    ...(binary ? { binary } : {}),
  });
  try {
    await new Promise((r) => setTimeout(r, DELAY));
    const inspector = await connect();
    // Timestamps are only filled once the page and its runtime are watched.
    for (const method of ['Inspector.enable', 'Page.enable', 'Runtime.enable', 'Timeline.enable', 'Timeline.start']) await inspector.send(method);
    const opened = (await inspector.send('Runtime.evaluate', {
      expression: `(() => { window.__quilloraDispatch('menu-event', JSON.stringify('open_file')); return performance.now(); })()`,
      returnByValue: true,
    })) as { result?: { result?: { value?: number } } };
    await new Promise((r) => setTimeout(r, RECORD_MS));
    await inspector.send('Timeline.stop');
    inspector.close();
    if (opened.result?.result?.value === undefined) throw new Error('the open was not dispatched');
    const frames = inspector.records.filter((r) => r.type === 'RenderingFrame');
    if (frames.length === 0) throw new Error('no rendering frame recorded');
    const start = Math.min(...frames.map((r) => r.startTime));
    console.log(`frames over ${FRAME_MS} ms, from the start of the recording (the open is requested at once):`);
    console.log('| at | frame | style | layout | paint | script | other | longest script |');
    console.log('|---|---|---|---|---|---|---|---|');
    const sum = (kind: string) => frames.reduce((s, frame) => s + (byKind(frame)[kind] ?? 0), 0);
    const longest = Math.max(...frames.map(ms));
    const over = (limit: number) => frames.filter((frame) => ms(frame) > limit).length;
    console.log(
      `in all: ${frames.length} frames, longest ${longest.toFixed(0)} ms, ${over(50)} over 50 ms, ${over(100)} over 100 ms; ` +
        `style ${sum('RecalculateStyles').toFixed(0)} ms, layout ${sum('Layout').toFixed(0)} ms, painting ${sum('Paint').toFixed(0)} ms`,
    );
    for (const frame of frames) {
      const total = ms(frame);
      if (total < FRAME_MS) continue;
      const kinds = byKind(frame);
      const style = kinds.RecalculateStyles ?? 0;
      const layout = kinds.Layout ?? 0;
      const paint = kinds.Paint ?? 0;
      // Script: what its outermost records took (calls nest inside timers and events).
      const script = (frame.children ?? []).filter((c) => !['RecalculateStyles', 'Layout', 'Paint'].includes(c.type)).reduce((s, c) => s + ms(c), 0);
      const f = (x: number) => `${x.toFixed(0)} ms`;
      console.log(
        `| ${f((frame.startTime - start) * 1000)} | ${f(total)} | ${f(style)} | ${f(layout)} | ${f(paint)} | ${f(script)} | ` +
          `${f(Math.max(0, total - style - layout - paint - script))} | ${longestScript(frame)} |`,
      );
    }
  } finally {
    await app.quit();
  }
}, 120_000);
