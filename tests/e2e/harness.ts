// Drives the real Quillora binary: a temporary HOME with fixture files, WebKitWebDriver
// launching the app with --automation on the shared virtual display, and helpers to read
// the page, run script in it, press keys in the real window and take screenshots.
import { spawn, execFile, type ChildProcess } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { remote } from 'webdriverio';

const run = promisify(execFile);
export const SHOTS_DIR = join(process.cwd(), 'build', 'e2e-screenshots');

/**
 * A script expression for the editor's text as it is drawn, one line per drawn line (the
 * documents of these tests are short enough to be drawn whole); empty without an editor.
 */
export const EDITOR_TEXT = `[...document.querySelectorAll('.editor-field .cm-line')].map((l) => l.textContent).join('\\n')`;

export interface LaunchOptions {
  /** Reuse an existing HOME (for restarts); otherwise a new temporary one is made. */
  home?: string;
  /** Files to create, relative to HOME, with their contents. */
  files?: Record<string, string | Uint8Array>;
  /** Extra command-line arguments for the app. */
  args?: string[];
  /** Answers of the open/save dialogs, in order (absolute path, or '' for cancel). */
  dialogAnswers?: string[];
  env?: Record<string, string>;
  /** Another copy of the binary to launch. */
  binary?: string;
}

export interface App {
  browser: WebdriverIO.Browser;
  home: string;
  env: Record<string, string>;
  exec<T>(script: string, ...args: unknown[]): Promise<T>;
  execAsync<T>(script: string, ...args: unknown[]): Promise<T>;
  /** Waits until `script` (a function body returning a value) returns something truthy. */
  waitFor<T>(script: string, what: string, timeoutMs?: number, ...args: unknown[]): Promise<T>;
  /** Presses a key combination in the real window (xdotool syntax, e.g. "ctrl+w"). */
  keys(combo: string): Promise<void>;
  /** Clicks the centre of the element matching `selector` with the real pointer. */
  click(selector: string, button?: 1 | 2 | 3): Promise<void>;
  /** Moves the real pointer to the centre of the element matching `selector`, without clicking. */
  hover(selector: string): Promise<void>;
  /** Types text in the real window, a key every `delayMs` (20 ms unless told). */
  type(text: string, delayMs?: number): Promise<void>;
  /**
   * Presses the left button on the centre of `selector` with the real pointer, moves it by
   * (dx, dy) page pixels in a few steps and releases it there.
   */
  drag(selector: string, dx: number, dy: number): Promise<void>;
  /** Clicks with the real pointer at a point of the page (CSS pixels from its top-left). */
  clickAt(x: number, y: number): Promise<void>;
  /** Types text and presses a key combination right after it, in one go, as a quick typist does. */
  typeThenPress(text: string, combo: string): Promise<void>;
  /** Whether the app's process is still running. */
  running(): Promise<boolean>;
  /** Waits until the app's process has ended; false when it is still running after `ms`. */
  waitForExit(ms?: number): Promise<boolean>;
  /** Asks the window to close as a window manager's close button does. */
  closeWindow(): Promise<void>;
  /** The app's windows on the display (the main window, and dialogs above it). */
  windowCount(): Promise<number>;
  screenshot(name: string): Promise<string>;
  /** The real window's size in pixels, as the X server sees it. */
  windowSize(): Promise<{ width: number; height: number }>;
  /** Runs the binary again with these arguments; resolves with what it wrote on standard error. */
  secondLaunch(args: string[], cwd: string): Promise<string>;
  setDialogAnswers(answers: string[]): void;
  restart(): Promise<App>;
  quit(): Promise<void>;
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const addr = srv.address();
      srv.close(() => (typeof addr === 'object' && addr ? resolve(addr.port) : reject(new Error('no port'))));
    });
  });
}

async function waitForPort(port: number, ms = 15000): Promise<void> {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {
      /* not yet */
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('WebKitWebDriver did not start');
}

export function writeFiles(home: string, files: Record<string, string | Uint8Array>): void {
  for (const [rel, content] of Object.entries(files)) {
    const full = join(home, rel);
    mkdirSync(dirname(full), { recursive: true });
    writeFileSync(full, content);
  }
}

function prepareHome(options: LaunchOptions, display: string, bus: string) {
  const home = options.home ?? mkdtempSync(join(tmpdir(), 'quillora-home-'));
  for (const d of ['Desktop', 'Documents', 'Downloads', '.config', '.local/share']) mkdirSync(join(home, d), { recursive: true });
  // The special folders come from user-dirs.dirs; point them into the temporary HOME.
  writeFileSync(
    join(home, '.config', 'user-dirs.dirs'),
    'XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DOWNLOAD_DIR="$HOME/Downloads"\n',
  );
  if (options.files) writeFiles(home, options.files);
  const answersFile = join(home, '.dialog-answers');
  writeFileSync(answersFile, (options.dialogAnswers ?? []).join('\n'));

  const env: Record<string, string> = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: home,
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: bus,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: mkdtempSync(join(tmpdir(), 'quillora-run-')),
    GDK_BACKEND: 'x11',
    GSK_RENDERER: 'cairo',
    LANG: 'C.UTF-8',
    NO_AT_BRIDGE: '1',
    QUILLORA_DIALOG_ANSWERS: answersFile,
    ...options.env,
  };

  return { home, env, answersFile };
}

const live = new Set<App>();

export async function launchApp(options: LaunchOptions = {}): Promise<App> {
  const display = process.env.QUILLORA_E2E_DISPLAY;
  const bus = process.env.QUILLORA_E2E_BUS;
  const binary = options.binary ?? process.env.QUILLORA_E2E_BINARY;
  if (!display || !bus || !binary) throw new Error('end-to-end environment missing: run through vitest.e2e.config.ts');

  const { home, env, answersFile } = prepareHome(options, display, bus);

  const port = await freePort();
  const driver: ChildProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  await waitForPort(port);
  let browser: WebdriverIO.Browser;
  try {
    browser = await remote({
      hostname: '127.0.0.1',
      port,
      logLevel: 'error',
      connectionRetryCount: 1,
      capabilities: {
        // @ts-expect-error WebKitGTK-specific capability
        'webkitgtk:browserOptions': { binary, args: ['--automation', ...(options.args ?? [])] },
      },
    });
  } catch (err) {
    driver.kill('SIGKILL');
    throw err;
  }

  const app: App = {
    browser,
    home,
    env,
    exec: <T>(script: string, ...args: unknown[]) => browser.execute(script, ...args) as Promise<T>,
    execAsync: <T>(script: string, ...args: unknown[]) => browser.executeAsync(script, ...args) as Promise<T>,
    async waitFor<T>(script: string, what: string, timeoutMs = 10000, ...args: unknown[]): Promise<T> {
      const end = Date.now() + timeoutMs;
      let last: unknown;
      while (Date.now() < end) {
        last = await browser.execute(script, ...args);
        if (last) return last as T;
        await new Promise((r) => setTimeout(r, 100));
      }
      throw new Error(`Timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    },
    async keys(combo: string) {
      await focusWindow(env);
      await run('xdotool', ['key', '--clearmodifiers', combo], { env });
      await new Promise((r) => setTimeout(r, 150));
    },
    async click(selector: string, button: 1 | 2 | 3 = 1) {
      await app.hover(selector);
      await run('xdotool', ['click', String(button)], { env });
      await new Promise((r) => setTimeout(r, 150));
    },
    async hover(selector: string) {
      const box = await app.exec<{ x: number; y: number; chromeY: number } | null>(
        `const el = document.querySelector(arguments[0]);
         if (!el) return null;
         el.scrollIntoView({ block: 'nearest' });
         const r = el.getBoundingClientRect();
         return { x: r.left + r.width / 2, y: r.top + r.height / 2, chromeY: window.outerHeight - window.innerHeight };`,
        selector,
      );
      if (!box) throw new Error(`no element ${selector}`);
      const id = await windowId(env);
      const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', id], { env });
      const at = (k: string) => Number(new RegExp(`^${k}=(-?\\d+)$`, 'm').exec(stdout)?.[1] ?? 0);
      await focusWindow(env);
      await run('xdotool', ['mousemove', '--sync', String(Math.round(at('X') + box.x)), String(Math.round(at('Y') + box.chromeY + box.y))], { env });
    },
    async drag(selector: string, dx: number, dy: number) {
      const box = await app.exec<{ x: number; y: number } | null>(
        `const el = document.querySelector(arguments[0]);
         if (!el) return null;
         const r = el.getBoundingClientRect();
         return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
        selector,
      );
      if (!box) throw new Error(`no element ${selector}`);
      // The pointer stops at the screen's edges, and a move to where it already is never
      // arrives (--sync would wait for it): such moves are left out.
      const screen = (await run('xdotool', ['getdisplaygeometry'], { env })).stdout.trim().split(/\s+/).map(Number);
      let last = '';
      const to = async (x: number, y: number) => {
        const [sx, sy] = await pagePoint(x, y);
        const point = [Math.min(Math.max(Number(sx), 0), screen[0]! - 1), Math.min(Math.max(Number(sy), 0), screen[1]! - 1)].map(String);
        if (point.join() === last) return;
        last = point.join();
        await run('xdotool', ['mousemove', '--sync', ...point], { env });
      };
      await focusWindow(env);
      await to(box.x, box.y);
      await run('xdotool', ['mousedown', '1'], { env });
      const steps = 8;
      for (let i = 1; i <= steps; i++) await to(box.x + (dx * i) / steps, box.y + (dy * i) / steps);
      await run('xdotool', ['mouseup', '1'], { env });
      await new Promise((r) => setTimeout(r, 150));
    },
    async clickAt(x: number, y: number) {
      await focusWindow(env);
      await run('xdotool', ['mousemove', '--sync', ...(await pagePoint(x, y))], { env });
      await run('xdotool', ['click', '1'], { env });
      await new Promise((r) => setTimeout(r, 150));
    },
    async type(text: string, delayMs = 20) {
      await focusWindow(env);
      await run('xdotool', ['type', '--delay', String(delayMs), text], { env });
    },
    async typeThenPress(text: string, combo: string) {
      await focusWindow(env);
      // One xdotool run sends every key and then the combination (`type` cannot be followed
      // by another command), so nothing but the typing's own pace separates them.
      await run('xdotool', ['key', '--clearmodifiers', '--delay', '20', ...[...text].map(keysym), combo], { env });
    },
    running: () => processRunning(binary),
    async waitForExit(ms = 10000) {
      const end = Date.now() + ms;
      while (Date.now() < end) {
        if (!(await processRunning(binary))) return true;
        await new Promise((r) => setTimeout(r, 100));
      }
      return false;
    },
    async closeWindow() {
      await run('python3', [join(process.cwd(), 'tests', 'e2e', 'wm-close.py'), await windowId(env)], { env });
    },
    windowCount: () => windowCount(env),
    async screenshot(name: string) {
      mkdirSync(SHOTS_DIR, { recursive: true });
      const file = join(SHOTS_DIR, `${name}.png`);
      await run('import', ['-window', 'root', file], { env });
      return file;
    },
    async windowSize() {
      const id = await windowId(env);
      const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', id], { env });
      const num = (k: string) => Number(new RegExp(`^${k}=(\\d+)$`, 'm').exec(stdout)?.[1] ?? NaN);
      return { width: num('WIDTH'), height: num('HEIGHT') };
    },
    async secondLaunch(args: string[], cwd: string) {
      const { stderr } = await run(binary, args, { env: { ...env, QUILLORA_DIALOG_ANSWERS: '' }, cwd, timeout: 20000 });
      return stderr;
    },
    setDialogAnswers(answers: string[]) {
      writeFileSync(answersFile, answers.join('\n'));
    },
    async restart() {
      await closeSession(app, driver, false);
      return launchApp({ ...options, home, files: undefined });
    },
    async quit() {
      await closeSession(app, driver, true);
    },
  };
  /** Screen coordinates of a page point. */
  async function pagePoint(x: number, y: number): Promise<[string, string]> {
    const chromeY = await app.exec<number>('return window.outerHeight - window.innerHeight');
    const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', await windowId(env)], { env });
    const at = (k: string) => Number(new RegExp(`^${k}=(-?\\d+)$`, 'm').exec(stdout)?.[1] ?? 0);
    return [String(Math.round(at('X') + x)), String(Math.round(at('Y') + chromeY + y))];
  }
  live.add(app);
  await app.waitFor('return document.readyState === "complete" && !!window.__quillora', 'the page to load', 20000);
  return app;
}

const KEYSYMS: Record<string, string> = {
  ' ': 'space',
  '.': 'period',
  ',': 'comma',
  '-': 'minus',
  '!': 'exclam',
  '?': 'question',
  ':': 'colon',
  "'": 'apostrophe',
  '\n': 'Return',
};

/** The X key name of a character: letters and digits are their own names. */
function keysym(ch: string): string {
  if (/^[A-Za-z0-9]$/.test(ch)) return ch;
  const name = KEYSYMS[ch];
  if (!name) throw new Error(`no key name for ${JSON.stringify(ch)}`);
  return name;
}

async function processRunning(binary: string): Promise<boolean> {
  try {
    await run('pgrep', ['-f', `${binary} --automation`]);
    return true;
  } catch {
    return false;
  }
}

async function windowCount(env: Record<string, string>): Promise<number> {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--class', 'quillora'], { env });
    return stdout.trim().split('\n').filter(Boolean).length;
  } catch {
    return 0;
  }
}

/**
 * The app's newest window: the main window, or a dialog above it. Tooltips are windows of the
 * app too, shown under the pointer, but they bypass the window manager (override-redirect):
 * taking one for the window would place every later pointer move relative to the tooltip.
 */
async function windowId(env: Record<string, string>): Promise<string> {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--class', 'quillora'], { env });
  const ids = stdout.trim().split('\n').filter(Boolean);
  for (const id of ids.reverse()) {
    const info = await run('xwininfo', ['-id', id], { env }).catch(() => null);
    if (info && !/Override Redirect State:\s*yes/.test(info.stdout)) return id;
  }
  throw new Error('the app window is not on the display');
}

async function windowIdWithin(env: Record<string, string>, ms: number): Promise<string> {
  const end = Date.now() + ms;
  for (;;) {
    try {
      return await windowId(env);
    } catch (err) {
      if (Date.now() > end) throw err;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

async function focusWindow(env: Record<string, string>): Promise<void> {
  try {
    await run('xdotool', ['windowfocus', '--sync', await windowId(env)], { env });
  } catch {
    /* leave focus as it is */
  }
}

async function closeSession(app: App, driver: ChildProcess, removeHome: boolean): Promise<void> {
  if (!live.has(app)) return;
  live.delete(app);
  try {
    await app.browser.deleteSession();
  } catch {
    /* the app may be gone already */
  }
  driver.kill('SIGTERM');
  // The app must be gone before the next start, or a restart would hand over to it.
  const binary = process.env.QUILLORA_E2E_BINARY ?? 'quillora';
  for (let i = 0; i < 50; i++) {
    try {
      await run('pgrep', ['-f', `${binary} --automation`]);
    } catch {
      break; // none left
    }
    if (i === 30) await run('pkill', ['-f', `${binary} --automation`]).catch(() => undefined);
    await new Promise((r) => setTimeout(r, 100));
  }
  removeTree(app.env.XDG_RUNTIME_DIR);
  if (removeHome) removeTree(app.home);
}

/** Removes a temporary folder; the web processes may still be writing caches into it as they end. */
export function removeTree(path: string): void {
  try {
    rmSync(path, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch {
    /* a leftover temporary folder is not a test failure */
  }
}

/** Closes every app still running (use in afterAll/afterEach so failures clean up too). */
export async function quitAll(): Promise<void> {
  for (const app of [...live]) await app.quit();
}

/**
 * The app started as a user starts it: no automation, so the page keeps its local storage
 * on disk. It is driven only from outside (keys, dialog seam) and observed through the
 * window title.
 */
export interface PlainApp {
  home: string;
  env: Record<string, string>;
  title(): Promise<string>;
  waitForTitle(expected: string, timeoutMs?: number): Promise<void>;
  keys(combo: string): Promise<void>;
  setDialogAnswers(answers: string[]): void;
  /** What the process wrote on standard error so far. */
  stderr(): string;
  /** Quits through the menu's accelerator and waits for the process to end. */
  quit(): Promise<void>;
}

export async function launchPlain(options: LaunchOptions = {}): Promise<PlainApp> {
  const display = process.env.QUILLORA_E2E_DISPLAY;
  const bus = process.env.QUILLORA_E2E_BUS;
  const binary = options.binary ?? process.env.QUILLORA_E2E_BINARY;
  if (!display || !bus || !binary) throw new Error('end-to-end environment missing: run through vitest.e2e.config.ts');
  const { home, env, answersFile } = prepareHome(options, display, bus);
  const child = spawn(binary, options.args ?? [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr!.on('data', (chunk: Buffer) => {
    stderr += chunk.toString();
    if (process.env.QUILLORA_E2E_DEBUG) process.stderr.write(chunk);
  });
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  const title = async () => {
    const { stdout } = await run('xdotool', ['getwindowname', await windowId(env)], { env });
    return stdout.trim();
  };
  const plain: PlainApp = {
    home,
    env,
    title,
    async waitForTitle(expected: string, timeoutMs = 15000) {
      const end = Date.now() + timeoutMs;
      let last = '';
      while (Date.now() < end) {
        last = await title().catch(() => '');
        if (last === expected) return;
        await new Promise((r) => setTimeout(r, 150));
      }
      throw new Error(`window title stayed ${JSON.stringify(last)}, expected ${JSON.stringify(expected)}`);
    },
    async keys(combo: string) {
      await focusWindow(env);
      await run('xdotool', ['key', '--clearmodifiers', combo], { env });
      await new Promise((r) => setTimeout(r, 150));
    },
    setDialogAnswers(answers: string[]) {
      writeFileSync(answersFile, answers.join('\n'));
    },
    stderr: () => stderr,
    async quit() {
      await plain.keys('ctrl+q');
      const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
      await exited;
      clearTimeout(timer);
      removeTree(env.XDG_RUNTIME_DIR);
    },
  };
  // The window appears once its page listens: keys can be pressed at once.
  await windowIdWithin(env, 30000);
  return plain;
}

/**
 * Makes a stand-in the default handler for web and mail addresses in the app's HOME; it
 * appends each address it is asked to open to the returned file.
 */
export function installFakeOpener(home: string): string {
  const log = join(home, 'opened-urls.txt');
  const bin = join(home, 'fake-open');
  writeFileSync(bin, `#!/bin/sh\necho "$1" >> "${log}"\n`);
  chmodSync(bin, 0o755);
  mkdirSync(join(home, '.local/share/applications'), { recursive: true });
  writeFileSync(
    join(home, '.local/share/applications/fake-open.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Opener\nExec=${bin} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;\nNoDisplay=true\n`,
  );
  writeFileSync(
    join(home, '.config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=fake-open.desktop\nx-scheme-handler/http=fake-open.desktop\nx-scheme-handler/mailto=fake-open.desktop\n',
  );
  return log;
}

/** Process ids of the WebKit web processes serving the app whose HOME is `home`. */
export function webProcessesOf(home: string): number[] {
  const pids: number[] = [];
  for (const entry of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (!readFileSync(`/proc/${entry}/comm`, 'utf8').startsWith('WebKitWebProc')) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) pids.push(Number(entry));
    } catch {
      // The process ended meanwhile, or is not ours to read.
    }
  }
  return pids;
}

/** Resident memory, in MB, of the WebKit web processes of the app whose HOME is `home`. */
export function webProcessMemory(home: string): number {
  let mb = 0;
  for (const pid of webProcessesOf(home)) {
    try {
      mb += Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) / 1024;
    } catch {
      // The process ended meanwhile.
    }
  }
  return mb;
}
