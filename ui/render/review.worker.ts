// Compares long documents for review mode off the UI thread: renders the current and the
// committed text into pieces, and aligns the block lists the page reads from them.
import { answerReviewMessage, type ToReviewWorker } from './review';

self.onmessage = (event: MessageEvent<ToReviewWorker>) => {
  (self as unknown as Worker).postMessage(answerReviewMessage(event.data));
};
