// Renders long documents off the UI thread: parsing megabytes of Markdown takes seconds, and
// the page must keep scrolling and taking input meanwhile. Each piece is sent as soon as it is
// rendered, unsanitized, with whether the sanitizer would keep it as it is; the page sanitizes
// the others as it inserts them. A long text arrives in parts, a message each.
import { renderUnsanitizedChunksEach } from './markdown';
import type { FromRenderer, ToRenderer } from './renderClient';

/** The parts of a long text received so far, for the job that sends them. */
let parts: { job: number; texts: string[] } | null = null;

self.onmessage = (event: MessageEvent<ToRenderer>) => {
  const { job, chunkChars, warm, more } = event.data;
  if (parts && parts.job !== job) parts = null;
  if (more) {
    (parts ??= { job, texts: [] }).texts.push(event.data.text);
    return;
  }
  const text = parts ? parts.texts.join('') + event.data.text : event.data.text;
  parts = null;
  if (warm) {
    // A spare worker runs the renderer's code once, so that the first document it gets does
    // not wait for that code to be compiled.
    try {
      renderUnsanitizedChunksEach(text, chunkChars, () => undefined);
    } catch {
      // Only a warm-up: a document that fails reports its own error.
    }
    return;
  }
  const post = (msg: FromRenderer) => (self as unknown as Worker).postMessage(msg);
  let sent = 0;
  try {
    renderUnsanitizedChunksEach(text, chunkChars, (piece, kept) => {
      post({ job, piece, kept });
      sent++;
    });
    post({ job, done: sent });
  } catch (err) {
    post({ job, error: err instanceof Error ? err.message : String(err) });
  }
};
