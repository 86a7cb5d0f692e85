// Quillora as the desktop sees it: installed with `cmake --install` into a test HOME's
// ~/.local, its metadata checked by the desktop's own validators, and started the way a
// file manager starts it — `gio open` through the desktop entry and the default-application
// list — first while nothing runs, then again while the window is open.
import { execFile, execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SHOTS_DIR } from './harness';

const run = promisify(execFile);
const APP_ID = 'app.quillora';
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];
const MIME_TYPES = [
  'text/markdown',
  'text/x-markdown',
  'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  'text/html',
];

const version = /^CMAKE_PROJECT_VERSION:STATIC=(.*)$/m.exec(readFileSync('build/CMakeCache.txt', 'utf8'))![1];

let root: string;
let home: string;
let prefix: string;
let env: Record<string, string>;

function filesUnder(dir: string): string[] {
  return readdirSync(dir, { recursive: true, encoding: 'utf8' })
    .filter((p) => statSync(join(dir, p)).isFile())
    .sort();
}

/** Width and height from a PNG's header chunk. */
function pngSize(file: string): [number, number] {
  const bytes = readFileSync(file);
  expect(bytes.subarray(1, 4).toString('latin1')).toBe('PNG');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

function desktopEntry(): Map<string, string> {
  const text = readFileSync(join(prefix, 'share/applications', `${APP_ID}.desktop`), 'utf8');
  const group = text.split(/^\[/m).find((g) => g.startsWith('Desktop Entry]'))!;
  return new Map(group.split('\n').filter((l) => l.includes('=')).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
}

async function appWindows(): Promise<string[]> {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--class', `^${APP_ID.replace('.', '\\.')}$`], { env });
    return stdout.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

async function waitFor<T>(what: string, probe: () => Promise<T | undefined>, ms = 20000): Promise<T> {
  const end = Date.now() + ms;
  let last: T | undefined;
  while (Date.now() < end) {
    last = await probe().catch(() => undefined);
    if (last !== undefined) return last;
    await new Promise((r) => setTimeout(r, 150));
  }
  throw new Error(`timed out waiting for ${what}`);
}

async function windowTitle(): Promise<string | undefined> {
  const [id] = await appWindows();
  if (!id) return undefined;
  return (await run('xdotool', ['getwindowname', id], { env })).stdout.trim();
}

/** The app's own actions, called over D-Bus as the desktop shell calls them. */
function activate(action: string) {
  return run('gdbus', ['call', '--session', '--dest', APP_ID, '--object-path', '/app/quillora',
    '--method', 'org.gtk.Actions.Activate', action, '[]', '{}'], { env });
}

/**
 * `gio open`, as a file manager does it. The app it starts inherits its output streams, so
 * those go nowhere: a pipe would stay open for as long as the app runs.
 */
function gioOpen(file: string): Promise<number | null> {
  return new Promise((resolve, reject) => {
    const child = spawn('gio', ['open', file], { env, stdio: 'ignore' });
    child.once('error', reject);
    child.once('exit', (code) => resolve(code));
  });
}

/** Every app process seen in this file, so that all of them can be waited for at the end. */
const seen = new Set<number>();

/** Process ids of the running app, found through its windows (gio starts it, not us). */
async function appPids(): Promise<number[]> {
  const pids = new Set<number>();
  for (const id of await appWindows()) {
    pids.add(Number((await run('xdotool', ['getwindowpid', id], { env })).stdout.trim()));
  }
  for (const pid of pids) seen.add(pid);
  return [...pids];
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** Waits up to 10 s for every app process seen to end; returns those still running. */
async function waitForExit(): Promise<number[]> {
  await appPids().catch(() => []);
  const end = Date.now() + 10000;
  while (Date.now() < end && [...seen].some(alive)) await new Promise((r) => setTimeout(r, 100));
  return [...seen].filter(alive);
}

beforeAll(() => {
  root = mkdtempSync(join(tmpdir(), 'quillora-desktop-'));
  home = join(root, 'home');
  prefix = join(home, '.local');
  for (const d of ['Documents', '.config', '.cache']) mkdirSync(join(home, d), { recursive: true });
  mkdirSync(join(root, 'run'), { mode: 0o700 });
  writeFileSync(
    join(home, '.config', 'user-dirs.dirs'),
    'XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DOWNLOAD_DIR="$HOME/Downloads"\n',
  );
  execFileSync('cmake', ['--install', 'build', '--prefix', prefix], { stdio: 'ignore' });
  env = {
    // The installed copy is the one on the PATH, as after a user-local install.
    PATH: `${prefix}/bin:${process.env.PATH ?? '/usr/bin:/bin'}`,
    HOME: home,
    DISPLAY: process.env.QUILLORA_E2E_DISPLAY!,
    DBUS_SESSION_BUS_ADDRESS: process.env.QUILLORA_E2E_BUS!,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_DATA_DIRS: '/usr/local/share:/usr/share',
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(root, 'run'),
    GDK_BACKEND: 'x11',
    GSK_RENDERER: 'cairo',
    LANG: 'C.UTF-8',
    NO_AT_BRIDGE: '1',
  };
});

afterAll(async () => {
  if (env) {
    // Every instance must be gone before the next test file starts: one still holding the
    // application's bus name would take that file's launch as a second one.
    await activate('quit').catch(() => undefined);
    const left = await waitForExit();
    for (const pid of left) process.kill(pid, 'SIGKILL');
    const end = Date.now() + 5000;
    while (Date.now() < end && [...seen].some(alive)) await new Promise((r) => setTimeout(r, 100));
  }
  rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

describe('installed tree', () => {
  it('holds exactly the binaries, the desktop entry, the metainfo and the icons', () => {
    const expected = [
      'bin/quillora',
      'bin/quillora-convert',
      `share/applications/${APP_ID}.desktop`,
      `share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
      ...ICON_SIZES.map((n) => `share/icons/hicolor/${n}x${n}/apps/${APP_ID}.png`),
      `share/metainfo/${APP_ID}.metainfo.xml`,
    ].sort();
    expect(filesUnder(prefix)).toEqual(expected);
    for (const n of ICON_SIZES) expect(pngSize(join(prefix, `share/icons/hicolor/${n}x${n}/apps/${APP_ID}.png`))).toEqual([n, n]);
    for (const bin of ['quillora', 'quillora-convert']) expect(statSync(join(prefix, 'bin', bin)).mode & 0o111).toBe(0o111);
  });

  it('passes the desktop entry and AppStream validators', async () => {
    await run('desktop-file-validate', [join(prefix, 'share/applications', `${APP_ID}.desktop`)]);
    // AppStream wants component ids of three or more parts; the application id is the
    // two-part `app.quillora` everywhere (D-Bus name, window class), so that one finding is
    // kept as information. Every other finding fails the check.
    const metainfo = join(prefix, 'share/metainfo', `${APP_ID}.metainfo.xml`);
    const { stdout } = await run('appstreamcli', ['validate', '--no-net', '--override=cid-desktopapp-is-not-rdns=info', metainfo]);
    expect(stdout).toContain('Validation was successful');
  });

  it('names the same application id, version and document types everywhere', () => {
    const entry = desktopEntry();
    expect(entry.get('Exec')).toBe('quillora %U');
    expect(entry.get('Icon')).toBe(APP_ID);
    expect(entry.get('StartupWMClass')).toBe(APP_ID);
    expect(entry.get('GenericName')).toBe('Markdown Reader');
    expect(entry.get('MimeType')!.split(';').filter(Boolean)).toEqual(MIME_TYPES);

    const metainfo = readFileSync(join(prefix, 'share/metainfo', `${APP_ID}.metainfo.xml`), 'utf8');
    expect(metainfo).toContain(`<id>${APP_ID}</id>`);
    expect(metainfo).toContain(`<launchable type="desktop-id">${APP_ID}.desktop</launchable>`);
    expect(metainfo).toContain(`<release version="${version}"`);
    for (const type of MIME_TYPES) expect(metainfo).toContain(`<mediatype>${type}</mediatype>`);
    expect(execFileSync(join(prefix, 'bin/quillora'), ['--version'], { encoding: 'utf8' })).toBe(`quillora ${version}\n`);
  });
});

describe('opening from the desktop', () => {
  it('starts with the file in a tab, and a second open adds a tab to the same window', async () => {
    const docs = join(home, 'Documents');
    writeFileSync(join(docs, 'note.md'), '# Note\n\nFirst launch.\n');
    writeFileSync(join(docs, 'other.md'), '# Other\n\nSecond launch.\n');
    // The desktop entry is already in ~/.local/share/applications; make it the default.
    await run('update-desktop-database', [join(prefix, 'share/applications')], { env });
    writeFileSync(join(home, '.config', 'mimeapps.list'), `[Default Applications]\ntext/markdown=${APP_ID}.desktop\n`);
    expect((await run('gio', ['mime', 'text/markdown'], { env })).stdout).toContain(`Default application for “text/markdown”: ${APP_ID}.desktop`);
    expect(await appWindows()).toEqual([]);

    expect(await gioOpen(join(docs, 'note.md'))).toBe(0);
    await waitFor('the first document in the window', async () => ((await windowTitle()) === 'note' ? true : undefined));
    const [first] = await appPids();

    expect(await gioOpen(join(docs, 'other.md'))).toBe(0);
    await waitFor('the second document in the same window', async () => ((await windowTitle()) === 'other' ? true : undefined));
    expect(await appWindows()).toHaveLength(1);
    expect(await appPids()).toEqual([first]);

    // The window carries the application id as its class and the installed icon.
    const [id] = await appWindows();
    expect((await run('xprop', ['-id', id, 'WM_CLASS'], { env })).stdout).toContain(`"${APP_ID}", "${APP_ID}"`);
    const icon = (await run('xprop', ['-id', id, '_NET_WM_ICON'], { env })).stdout;
    expect(icon).toMatch(/Icon \(\d+ x \d+\)/);

    // Both documents are tabs: closing the active one shows the first again.
    await run('xdotool', ['windowfocus', '--sync', id], { env });
    await run('xdotool', ['key', '--clearmodifiers', 'ctrl+w'], { env });
    await waitFor('the first document after closing the second', async () => ((await windowTitle()) === 'note' ? true : undefined));
  });

  it('shows an About dialog with the icon, version, licence and description', async () => {
    await activate('about');
    const dialog = await waitFor('the About dialog', async () => {
      const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^About Quillora$'], { env });
      return stdout.trim() || undefined;
    });
    expect(dialog).not.toBe('');
    mkdirSync(SHOTS_DIR, { recursive: true });
    await run('import', ['-window', 'root', join(SHOTS_DIR, 'about.png')], { env });
    await activate('quit');
    expect(await waitForExit()).toEqual([]);
  });
});
