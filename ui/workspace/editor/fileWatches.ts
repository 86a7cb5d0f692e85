// One watch per open tab. Whenever the set or order of open paths changes, every watch is
// dropped and set up again, one tab after the other; a rebuild overtaken by a newer one closes
// what it has set up and stops.
import { watch, type WatchEvent } from '../../bridge/services';
import type { Unlisten } from '../../bridge/ipc';
import type { WorkspaceState, WorkspaceStore } from '../state/store';
import { FILE_WATCH_DELAY_MS, fileChanged } from './saving';

/** The kind of a watch event: the word itself, or the key of a record such as {modify: {...}}. */
export function eventKinds(event: WatchEvent): string[] {
  return typeof event.type === 'string' ? [event.type] : Object.keys(event.type ?? {});
}

export function hasKind(events: WatchEvent[], kinds: readonly string[]): boolean {
  return events.some((e) => eventKinds(e).some((k) => kinds.includes(k)));
}

/** Removals and renames are left to the folder's watch; a file watch only reacts to content changes. */
const CONTENT_KINDS = ['modify', 'any'] as const;

const samePaths = (a: WorkspaceState, b: WorkspaceState) =>
  a.tabs === b.tabs || (a.tabs.length === b.tabs.length && a.tabs.every((t, i) => t.path === b.tabs[i]!.path));

export function startFileWatches(store: WorkspaceStore): () => void {
  let generation = 0;
  let active: Unlisten[] = [];

  const dropAll = () => {
    for (const stop of active) stop();
    active = [];
  };

  const rebuild = async () => {
    const mine = ++generation;
    dropAll();
    for (const { path } of store.getState().tabs) {
      try {
        const stop = await watch(
          path,
          (events) => {
            if (hasKind(events, CONTENT_KINDS)) void fileChanged(store, path);
          },
          { recursive: false, delayMs: FILE_WATCH_DELAY_MS },
        );
        if (mine !== generation) {
          stop();
          return;
        }
        active.push(stop);
      } catch (err) {
        if (mine !== generation) return;
        console.error('Watch failed for', path, err);
      }
    }
  };

  const unsubscribe = store.subscribe((next, prev) => {
    if (!samePaths(next, prev)) void rebuild();
  });
  void rebuild();
  return () => {
    generation++;
    unsubscribe();
    dropAll();
  };
}
