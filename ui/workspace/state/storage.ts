// The persisted settings: local-storage keys, how each is read back with its fallback, and
// how it is written. Storage may be unavailable or full; reads then fall back and writes are
// dropped, never breaking the window.
import { DEFAULT_TYPOGRAPHY, type RecentEntry, type Typography } from './types';

export const KEYS = {
  theme: 'quillora-theme',
  lang: 'quillora-lang',
  rootPath: 'quillora-root-path',
  sidebarOpen: 'quillora-sidebar-open',
  sidebarWidth: 'quillora-sidebar-width',
  typo: 'quillora-typo',
  recentFiles: 'quillora-recent-files',
  tabs: 'quillora-tabs',
  activeTab: 'quillora-active-tab',
} as const;

export const DEFAULT_SIDEBAR_WIDTH = 240;

export function readKey(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // A full or unavailable storage only costs persistence.
  }
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Stored theme id; "light" reopens as "paper", as does no stored theme. */
export function readTheme(): string {
  const stored = readKey(KEYS.theme);
  return !stored || stored === 'light' ? 'paper' : stored;
}

export function readLang(): string {
  return readKey(KEYS.lang) || 'zh';
}

export function readRootPath(): string | null {
  return readKey(KEYS.rootPath) || null;
}

/** Shown unless something other than "true" was stored. */
export function readSidebarOpen(): boolean {
  const stored = readKey(KEYS.sidebarOpen);
  return stored === null || stored === 'true';
}

export function readSidebarWidth(): number {
  const stored = readKey(KEYS.sidebarWidth);
  const width = stored ? Number(stored) : NaN;
  return Number.isFinite(width) ? width : DEFAULT_SIDEBAR_WIDTH;
}

/** Each field that is missing (or not a number) takes its default. */
export function readTypography(): Typography {
  const stored = parseJson(readKey(KEYS.typo));
  const typo = { ...DEFAULT_TYPOGRAPHY };
  if (isRecord(stored)) {
    for (const field of Object.keys(typo) as (keyof Typography)[]) {
      const value = stored[field];
      if (typeof value === 'number' && Number.isFinite(value)) typo[field] = value;
    }
  }
  return typo;
}

function readEntries(key: string): RecentEntry[] {
  const stored = parseJson(readKey(key));
  if (!Array.isArray(stored)) return [];
  return stored
    .filter((e): e is Record<string, unknown> => isRecord(e) && typeof e.path === 'string' && e.path !== '')
    .map((e) => ({
      name: typeof e.name === 'string' ? e.name : '',
      path: e.path as string,
      dir: typeof e.dir === 'string' ? e.dir : '',
    }));
}

export const readRecentFiles = (): RecentEntry[] => readEntries(KEYS.recentFiles);

/** The tab list the previous run left: only the paths matter, names are derived again. */
export const readStoredTabPaths = (): string[] => readEntries(KEYS.tabs).map((e) => e.path);

export const readStoredActiveTab = (): string | null => readKey(KEYS.activeTab) || null;
