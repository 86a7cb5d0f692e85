// The page's side of the file-open intake: documents handed over by the system or by a
// second launch. Paths announced before the page listened wait in the native queue, which is
// drained for a few seconds right after subscribing.
import { onOpenFiles, takePendingOpenedFiles } from '../../bridge/services';
import { isSupported } from './documents';

export const DRAIN_ATTEMPTS = 20;
export const DRAIN_INTERVAL_MS = 150;

/** Starts the intake; the returned function tears it down. */
export function startIntake(openPath: (path: string) => Promise<void>): () => void {
  let tornDown = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  // One delivery's paths open strictly one after another; a failure does not stop the rest.
  const handle = async (paths: unknown) => {
    if (!Array.isArray(paths)) return;
    for (const path of paths) {
      if (typeof path !== 'string' || !isSupported(path)) continue;
      try {
        await openPath(path);
      } catch (err) {
        console.error('Open file failed:', err);
      }
    }
  };

  const unlisten = onOpenFiles((paths) => void handle(paths));

  const drain = async (attempt: number) => {
    if (tornDown) return;
    let paths: string[];
    try {
      paths = await takePendingOpenedFiles();
    } catch {
      return;
    }
    if (tornDown) return;
    if (Array.isArray(paths) && paths.length > 0) {
      await handle(paths);
      return;
    }
    if (attempt + 1 < DRAIN_ATTEMPTS) timer = setTimeout(() => void drain(attempt + 1), DRAIN_INTERVAL_MS);
  };
  void drain(0);

  return () => {
    tornDown = true;
    clearTimeout(timer);
    unlisten();
  };
}
