// Idle CPU of the app showing its welcome screen, nothing moving: the app's processes together
// (the UI process and WebKit's web and network processes, found by the app's HOME), read
// from /proc over a quiet window of time, focused and then with another window focused.
// Prints the share of one core.
// Run: npx vitest run --config bench/workspace/vitest.config.ts bench/editor/idle.app.bench.ts
import { execFileSync, spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { it } from 'vitest';
import { launchPlain } from '../../tests/e2e/harness';
import { figure } from '../figure';

const SECONDS = Number(process.env.QUILLORA_BENCH_IDLE_SECONDS ?? 20);
const SETTLE_SECONDS = 2;
const TICKS = 100; // USER_HZ on Linux

/** The app's processes: every process whose environment has the app's HOME. */
function processesOf(home: string): number[] {
  const pids: number[] = [];
  for (const entry of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) pids.push(Number(entry));
    } catch {
      // The process ended meanwhile, or is not ours to read.
    }
  }
  return pids;
}

/** User and system time of each process, in clock ticks. */
function cpuTicks(pids: number[]): Map<number, { name: string; ticks: number }> {
  const out = new Map<number, { name: string; ticks: number }>();
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      out.set(pid, { name, ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // Ended meanwhile.
    }
  }
  return out;
}

const sleep = (s: number) => new Promise((r) => setTimeout(r, s * 1000));

async function measure(home: string, what: string): Promise<string> {
  const pids = processesOf(home);
  const before = cpuTicks(pids);
  await sleep(SECONDS);
  const after = cpuTicks(pids);
  const parts: string[] = [];
  let total = 0;
  for (const [pid, a] of after) {
    const used = a.ticks - (before.get(pid)?.ticks ?? a.ticks);
    total += used;
    parts.push(`${a.name} ${((used / TICKS / SECONDS) * 100).toFixed(2)} %`);
  }
  figure({ section: 'idle', figure: `idle CPU, welcome screen, ${what}`, value: (total / TICKS / SECONDS) * 100, unit: '% of a core', goal: '< 1 %' });
  return `${((total / TICKS / SECONDS) * 100).toFixed(2)} % of a core (${parts.join(', ')})`;
}

// [what, another window focused, seconds after the window appeared]: the breathing icon
// breathes three times (about 11 s), so the last row is the window at rest.
const RUNS: [string, boolean, number][] = [
  ['focused', false, SETTLE_SECONDS],
  ['unfocused', true, SETTLE_SECONDS],
  ['focused, after the breaths', false, 13],
];

it('idle CPU with the welcome screen showing', async () => {
  const figures: string[] = [];
  for (const [what, unfocused, settle] of RUNS) {
    // QUILLORA_BENCH_BINARY measures another build (an earlier one, say) the same way.
    const app = await launchPlain({ binary: process.env.QUILLORA_BENCH_BINARY });
    await app.waitForTitle('Quillora');
    // Another window takes the focus at once: the app's window stays in sight, unfocused.
    const other = unfocused ? spawn('xmessage', ['-geometry', '+0+0', 'another window'], { env: app.env, stdio: 'ignore' }) : null;
    if (unfocused) execFileSync('xdotool', ['search', '--sync', '--class', 'Xmessage', 'windowfocus'], { env: app.env });
    await sleep(settle);
    figures.push(`  ${what}, from ${settle} s: ${await measure(app.home, what)}`);
    other?.kill();
    await app.quit();
  }
  console.log(`Idle over ${SECONDS} s, welcome screen, measured from some seconds after the window appeared:`);
  for (const f of figures) console.log(f);
});
