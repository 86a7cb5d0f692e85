// Cold start of the app to its welcome screen against a minimal WebKitGTK window (one view
// showing a small local page, bench/startup/minimal-window.cpp), interleaved run by run: the
// time from launching the program to its window appearing on the display (the app shows its
// window once its page is ready for input, the minimal window once its page has loaded), the
// resident memory of the UI and web processes some seconds later, and the CPU both use while
// they sit idle afterwards. Prints medians and ratios.
// Run: npx vitest run --config bench/workspace/vitest.config.ts bench/startup
// Runs: QUILLORA_BENCH_RUNS (default 7, after one warm-up run of each that is not counted).
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { it } from 'vitest';
import { launchPlain, removeTree } from '../../tests/e2e/harness';
import { figure } from '../figure';

const RUNS = Number(process.env.QUILLORA_BENCH_RUNS ?? 7);
const SETTLE_MS = 3000;
const IDLE_SECONDS = Number(process.env.QUILLORA_BENCH_IDLE_SECONDS ?? 10);
const TICKS = 100; // USER_HZ on Linux

/** Builds a helper program next to the app when it is missing or older than its source. */
function tool(source: string, name: string, compiler: string, packages: string[]): string {
  const out = resolve('build', name);
  const src = resolve(source);
  if (!existsSync(out) || statSync(out).mtimeMs < statSync(src).mtimeMs) {
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', ...packages]).toString().trim().split(/\s+/);
    execFileSync(compiler, [compiler === 'g++' ? '-std=c++20' : '-std=c11', '-O2', src, '-o', out, ...flags]);
  }
  return out;
}

/** The processes whose environment holds `marker`, with their names. */
function processesWith(marker: string): { pid: number; name: string }[] {
  const found: { pid: number; name: string }[] = [];
  for (const entry of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (!readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(marker)) continue;
      found.push({ pid: Number(entry), name: readFileSync(`/proc/${entry}/comm`, 'utf8').trim() });
    } catch {
      // Ended meanwhile, or not ours to read.
    }
  }
  return found;
}

const rssMb = (pid: number) => {
  try {
    return Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) / 1024;
  } catch {
    return 0;
  }
};

const cpuTicks = (pid: number) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
};

/** Memory of the UI process (`ui`) and of the web processes among the processes carrying `marker`. */
function memory(marker: string, ui: string): { ui: number; web: number } {
  const procs = processesWith(marker);
  const sum = (test: (name: string) => boolean) => procs.filter((p) => test(p.name)).reduce((s, p) => s + rssMb(p.pid), 0);
  return { ui: sum((n) => n === ui), web: sum((n) => n.startsWith('WebKitWebProc')) };
}

/** Share of one core all processes carrying `marker` use over `seconds`. */
async function idleCpu(marker: string, seconds: number): Promise<number> {
  const pids = processesWith(marker).map((p) => p.pid);
  const before = pids.map(cpuTicks);
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const used = pids.reduce((s, pid, i) => s + cpuTicks(pid) - before[i]!, 0);
  return (used / TICKS / seconds) * 100;
}

/**
 * Starts watching for a window named `name` to appear; resolves once it listens, with the
 * moment of the window's appearance to come (wrapped: a promise would be awaited at once).
 */
async function watchMap(watcher: string, name: string, env: Record<string, string>): Promise<{ mapped: Promise<bigint> }> {
  const child = spawn(watcher, [name, '120'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  const ready = new Promise<void>((done) => child.stdout.on('data', (d: Buffer) => ((out += d), out.includes('ready\n') && done())));
  const mapped = new Promise<bigint>((done, fail) =>
    child.on('exit', (code) => (code === 0 ? done(BigInt(out.split('\n')[1]!.trim())) : fail(new Error(`no ${name} window appeared`)))),
  );
  await ready;
  return { mapped };
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2]! : (s[s.length / 2 - 1]! + s[s.length / 2]!) / 2;
};

const SMALL_PAGE = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Welcome</title>
<style>body{font:15px sans-serif;display:grid;place-items:center;height:100vh;margin:0}h1{font-weight:600}</style></head>
<body><main><h1>Welcome</h1><p>Open a document or a folder to start reading.</p></main></body></html>`;

it('cold start and memory against a minimal WebKitGTK window', async () => {
  const display = process.env.QUILLORA_E2E_DISPLAY!;
  const bus = process.env.QUILLORA_E2E_BUS!;
  const minimal = tool('bench/startup/minimal-window.cpp', 'bench-minimal-window', 'g++', ['gtk4', 'webkitgtk-6.0']);
  const watcher = tool('bench/startup/map-watch.c', 'bench-map-watch', 'gcc', ['x11']);
  const work = mkdtempSync(join(tmpdir(), 'quillora-bench-start-'));
  const page = join(work, 'small.html');
  writeFileSync(page, SMALL_PAGE);
  const watchEnv = { PATH: process.env.PATH ?? '/usr/bin:/bin', DISPLAY: display };

  const app = { start: [] as number[], ui: [] as number[], web: [] as number[], idle: NaN };
  const bare = { start: [] as number[], ui: [] as number[], web: [] as number[], idle: NaN };
  for (let run = 0; run <= RUNS; run++) {
    const last = run === RUNS;
    // The app, launched as a person launches it.
    let { mapped } = await watchMap(watcher, 'quillora', watchEnv);
    let t0 = process.hrtime.bigint();
    const plain = await launchPlain({});
    let ms = Number((await mapped) - t0) / 1e6;
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    let mem = memory(`HOME=${plain.home}`, 'quillora');
    if (last) app.idle = await idleCpu(`HOME=${plain.home}`, IDLE_SECONDS);
    await plain.quit();
    removeTree(plain.home);
    if (run > 0) {
      app.start.push(ms);
      app.ui.push(mem.ui);
      app.web.push(mem.web);
    }

    // The minimal window, with the same kind of fresh HOME and the same display and bus.
    const home = mkdtempSync(join(tmpdir(), 'quillora-bench-home-'));
    for (const d of ['.config', '.cache', '.local/share', 'run']) mkdirSync(join(home, d), { recursive: true });
    const env = {
      ...watchEnv,
      HOME: home,
      DBUS_SESSION_BUS_ADDRESS: bus,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_RUNTIME_DIR: join(home, 'run'),
      GDK_BACKEND: 'x11',
      GSK_RENDERER: 'cairo',
      LANG: 'C.UTF-8',
      NO_AT_BRIDGE: '1',
      ...(process.env.BENCH_ENV ? Object.fromEntries(process.env.BENCH_ENV.split(',').map((kv) => kv.split('='))) : {}),
    };
    ({ mapped } = await watchMap(watcher, 'minimal-window', watchEnv));
    t0 = process.hrtime.bigint();
    const child: ChildProcess = spawn(minimal, ['--show-when-loaded', page], { env, stdio: 'ignore' });
    ms = Number((await mapped) - t0) / 1e6;
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    mem = memory(`HOME=${home}`, basename(minimal).slice(0, 15)); // a process name as /proc keeps it
    if (last) bare.idle = await idleCpu(`HOME=${home}`, IDLE_SECONDS);
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await exited;
    removeTree(home);
    if (run > 0) {
      bare.start.push(ms);
      bare.ui.push(mem.ui);
      bare.web.push(mem.web);
    }
  }
  removeTree(work);

  const row = (what: string, a: number[], b: number[], unit: string) => {
    const [ma, mb] = [median(a), median(b)];
    console.log(`${what.padEnd(28)} ${ma.toFixed(0).padStart(7)} ${unit} ${mb.toFixed(0).padStart(7)} ${unit}   ${(ma / mb).toFixed(2)}x`);
    return [ma, mb] as const;
  };
  console.log(`\nStart-up, median of ${RUNS} runs each, interleaved (one warm-up run of each not counted)`);
  console.log(`${''.padEnd(28)} ${'app'.padStart(10)} ${'minimal window'.padStart(14)}   ratio`);
  const [s, sb] = row('launch to window shown', app.start, bare.start, 'ms');
  const total = (x: typeof app) => x.ui.map((u, i) => u + x.web[i]!);
  const [m, mb] = row('UI + web process memory', total(app), total(bare), 'MB');
  const [w, wb] = row('  of it the web process', app.web, bare.web, 'MB');
  const [u, ub] = row('  of it the UI process', app.ui, bare.ui, 'MB');
  console.log(`idle CPU over ${IDLE_SECONDS} s from ${SETTLE_MS / 1000} s after the window appeared (last run): app ${app.idle.toFixed(2)} %, minimal window ${bare.idle.toFixed(2)} % of a core`);
  console.log(`app launch times: ${app.start.map((x) => x.toFixed(0)).join(' ')} ms; minimal window: ${bare.start.map((x) => x.toFixed(0)).join(' ')} ms`);
  const anchor = 'minimal WebKitGTK window';
  figure({ section: 'startup', figure: 'cold start to the welcome screen', value: s, unit: 'ms', anchor, anchorValue: sb, goal: '≤ 1.3× anchor' });
  figure({ section: 'startup', figure: 'UI + web process memory after start', value: m, unit: 'MB', anchor, anchorValue: mb, goal: '≤ 1.3× anchor' });
  figure({ section: 'startup', figure: 'web process memory after start', value: w, unit: 'MB', anchor, anchorValue: wb });
  figure({ section: 'startup', figure: 'UI process memory after start', value: u, unit: 'MB', anchor, anchorValue: ub });
  figure({ section: 'startup', figure: `idle CPU, ${SETTLE_MS / 1000}–${SETTLE_MS / 1000 + IDLE_SECONDS} s after start`, value: app.idle, unit: '% of a core', anchor, anchorValue: bare.idle, goal: '< 1 %' });
}, 3600_000);
