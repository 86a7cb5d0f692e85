// React access to the workspace store and the string table.
import { createContext, useCallback, useContext, useMemo, useSyncExternalStore, type ReactNode } from 'react';
import { lookup } from '../strings';
import type { WorkspaceState, WorkspaceStore } from './store';

const StoreContext = createContext<WorkspaceStore | null>(null);

export function WorkspaceProvider({ store, children }: { store: WorkspaceStore; children: ReactNode }) {
  return (
    <StoreContext.Provider value={store}>
      <StringProvider>{children}</StringProvider>
    </StoreContext.Provider>
  );
}

export function useStore(): WorkspaceStore {
  const store = useContext(StoreContext);
  if (!store) throw new Error('useStore outside WorkspaceProvider');
  return store;
}

/** The current workspace state; the component re-renders on every change. */
export function useWorkspace(): WorkspaceState {
  const store = useStore();
  return useSyncExternalStore(store.subscribe, store.getState);
}

/** One slice of the state; the component re-renders only when the slice changes (by identity). */
export function useWorkspaceSelector<T>(select: (state: WorkspaceState) => T): T {
  const store = useStore();
  return useSyncExternalStore(store.subscribe, () => select(store.getState()));
}

export interface Strings {
  /** The text of a key in the current language, with the Chinese text and the key as fallbacks. */
  t: (key: string) => string;
  lang: string;
  toggleLang: () => void;
}

const StringsContext = createContext<Strings | null>(null);

function StringProvider({ children }: { children: ReactNode }) {
  const store = useStore();
  const lang = useWorkspaceSelector((s) => s.lang);
  const toggleLang = useCallback(() => store.dispatch({ type: 'lang/toggle' }), [store]);
  const value = useMemo<Strings>(() => ({ t: (key) => lookup(lang, key), lang, toggleLang }), [lang, toggleLang]);
  return <StringsContext.Provider value={value}>{children}</StringsContext.Provider>;
}

export function useStrings(): Strings {
  const strings = useContext(StringsContext);
  if (!strings) throw new Error('useStrings outside WorkspaceProvider');
  return strings;
}
