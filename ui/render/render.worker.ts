// Renders long documents off the UI thread: parsing megabytes of Markdown takes seconds, and
// the page must keep scrolling and taking input meanwhile. The pieces come back unsanitized;
// the page sanitizes each one as it inserts it.
import { renderUnsanitizedChunks } from './markdown';
import type { FromRenderer, ToRenderer } from './renderClient';

self.onmessage = (event: MessageEvent<ToRenderer>) => {
  const { job, text, chunkChars } = event.data;
  let reply: FromRenderer;
  try {
    reply = { job, chunks: renderUnsanitizedChunks(text, chunkChars) };
  } catch (err) {
    reply = { job, error: err instanceof Error ? err.message : String(err) };
  }
  (self as unknown as Worker).postMessage(reply);
};
