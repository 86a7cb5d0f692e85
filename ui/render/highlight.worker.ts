// Colours code blocks off the UI thread: automatic language detection runs every detectable
// grammar over a block, which would otherwise stall scrolling and typing on long documents.
import hljs from 'highlight.js';
import { runSliced, type FromHighlighter, type ToHighlighter } from './highlightCore';

const cancelled = new Set<number>();
let queue: Promise<void> = Promise.resolve();

const post = (message: FromHighlighter) => (self as unknown as Worker).postMessage(message);
// A macrotask turn lets queued cancellations arrive between slices.
const yieldTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

self.onmessage = (event: MessageEvent<ToHighlighter>) => {
  const msg = event.data;
  if (msg.type === 'cancel') {
    cancelled.add(msg.job);
    return;
  }
  queue = queue.then(async () => {
    if (!cancelled.has(msg.job)) {
      await runSliced(
        hljs,
        msg.blocks,
        (results) => post({ type: 'results', job: msg.job, results }),
        () => cancelled.has(msg.job),
        yieldTurn,
        30,
      );
    }
    cancelled.delete(msg.job);
    post({ type: 'done', job: msg.job });
  });
};
