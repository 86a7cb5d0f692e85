// Runs every bench of the project one after another and prints their figures as one table of
// ratios against their anchors. See `bench/run-all --help`.
import { spawn } from 'node:child_process';
import { cpus, loadavg } from 'node:os';
import { createWriteStream, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const PREFIX = 'BENCH-FIGURE ';
const appBench = (file) => ['npx', 'vitest', 'run', '--config', 'bench/workspace/vitest.config.ts', file];

// name, what it compares, command, and the environment of a full and of a quick run.
const SECTIONS = [
  {
    name: 'startup',
    what: 'cold start, memory and idle CPU against a minimal WebKitGTK window',
    command: appBench('bench/startup/startup.app.bench.ts'),
    full: { QUILLORA_BENCH_RUNS: '7', QUILLORA_BENCH_IDLE_SECONDS: '10' },
    quick: { QUILLORA_BENCH_RUNS: '3', QUILLORA_BENCH_IDLE_SECONDS: '5' },
  },
  {
    name: 'convert',
    what: 'DOCX, XLSX and HTML conversion against the bare library passes and pandoc',
    command: ['bench/convert/run.sh', 'build'],
    full: { RUNS: '5' },
    quick: { RUNS: '2' },
  },
  {
    name: 'folder',
    what: 'opening a folder of 10,000 files against find',
    command: appBench('bench/workspace/open-folder.bench.ts'),
  },
  {
    name: 'search',
    what: 'global search over 2,000 files against grep',
    command: ['npx', 'vitest', 'run', '--config', 'bench/search/vitest.config.ts'],
  },
  {
    name: 'open',
    what: 'opening and closing large documents against the same page loaded statically',
    command: appBench('bench/render/close-document.app.bench.ts'),
    full: { QUILLORA_BENCH_MB: '1,10', QUILLORA_BENCH_RUNS: '5', QUILLORA_BENCH_CLOSE_WAIT: '20' },
    quick: { QUILLORA_BENCH_MB: '1', QUILLORA_BENCH_RUNS: '1', QUILLORA_BENCH_CLOSE_WAIT: '10' },
  },
  {
    name: 'pdf',
    what: "PDF export against WebKitGTK's print-to-PDF",
    command: appBench('bench/pdf/export.app.bench.ts'),
  },
  {
    name: 'editor',
    what: 'editor keystroke latency against a bare text field',
    command: appBench('bench/editor/keystroke.app.bench.ts'),
  },
  {
    name: 'idle',
    what: 'idle CPU with the welcome screen',
    command: appBench('bench/editor/idle.app.bench.ts'),
    full: { QUILLORA_BENCH_IDLE_SECONDS: '20' },
    quick: { QUILLORA_BENCH_IDLE_SECONDS: '5' },
  },
  {
    name: 'review',
    what: 'block diff and review pass on 2,000 blocks (Node)',
    command: ['npx', 'jiti', 'bench/review/review_bench.ts'],
  },
];

const USAGE = `usage: bench/run-all [--quick] [--only a,b] [--skip a,b] [--out DIR]

Runs the benches one after another (build first: cmake -S . -B build -DQUILLORA_TESTING=ON &&
cmake --build build) and prints every figure in one table, with its ratio to its anchor.
  --quick      fewer runs and shorter waits (figures are rougher)
  --only LIST  only these sections; --skip LIST: all but these
  --out DIR    where each section's full output and the table are kept (default build/bench-all)
The benches' own variables (QUILLORA_BENCH_RUNS, QUILLORA_BENCH_MB, BENCH_ENV, ...) set by the
caller win over the settings of --quick and of a full run.
sections:
${SECTIONS.map((s) => `  ${s.name.padEnd(8)} ${s.what}`).join('\n')}`;

function parseArgs(argv) {
  const opts = { quick: false, only: null, skip: [], out: join(root, 'build', 'bench-all') };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const list = () => (argv[++i] ?? '').split(',').filter(Boolean);
    if (a === '--quick') opts.quick = true;
    else if (a === '--only') opts.only = list();
    else if (a === '--skip') opts.skip = list();
    else if (a === '--out') opts.out = resolve(argv[++i] ?? '');
    else if (a === '--help' || a === '-h') return { help: true };
    else return { error: `unknown argument ${a}` };
  }
  const known = new Set(SECTIONS.map((s) => s.name));
  const unknown = [...(opts.only ?? []), ...opts.skip].filter((n) => !known.has(n));
  if (unknown.length) return { error: `unknown section ${unknown.join(', ')}` };
  return { opts };
}

/** Runs one section with its output kept in `log`; resolves with its exit code and figures. */
function runSection(section, opts) {
  // A variable set by the caller wins over the section's own setting.
  const env = { ...((opts.quick ? section.quick : section.full) ?? {}), ...process.env };
  const log = createWriteStream(join(opts.out, `${section.name}.log`));
  return new Promise((done) => {
    const child = spawn(section.command[0], section.command.slice(1), { cwd: root, env, stdio: ['ignore', 'pipe', 'pipe'] });
    const figures = [];
    let pending = '';
    child.stdout.on('data', (chunk) => {
      log.write(chunk);
      pending += chunk;
      const lines = pending.split('\n');
      pending = lines.pop();
      for (const line of lines) {
        const at = line.indexOf(PREFIX);
        if (at < 0) continue;
        try {
          figures.push(JSON.parse(line.slice(at + PREFIX.length)));
        } catch {
          // A line cut by other output: the section's log still has it.
        }
      }
    });
    child.stderr.on('data', (chunk) => log.write(chunk));
    child.on('error', (err) => {
      log.end(String(err));
      done({ code: -1, figures });
    });
    child.on('close', (code) => {
      log.end();
      done({ code, figures });
    });
  });
}

const num = (v, unit) => {
  if (typeof v !== 'number' || !Number.isFinite(v)) return '–';
  const digits = Math.abs(v) >= 100 ? 0 : Math.abs(v) >= 10 ? 1 : 2;
  return `${v.toFixed(digits)} ${unit}`;
};

function table(rows) {
  const head = ['section', 'figure', 'value', 'anchor', 'anchor value', 'ratio', 'goal'];
  const body = rows.map((r) =>
    r.failed
      ? [r.section, r.failed, '', '', '', '', '']
      : [
          r.section,
          r.figure,
          num(r.value, r.unit),
          r.anchor ?? '',
          r.anchor ? num(r.anchorValue, r.unit) : '',
          r.anchor && r.anchorValue > 0 ? `${(r.value / r.anchorValue).toFixed(2)}×` : '',
          r.goal ?? '',
        ],
  );
  const line = (cells) => `| ${cells.join(' | ')} |`;
  return [line(head), line(head.map(() => '---')), ...body.map(line)].join('\n');
}

async function main() {
  const parsed = parseArgs(process.argv.slice(2));
  if (parsed.help) return console.log(USAGE), 0;
  if (parsed.error) return console.error(`${parsed.error}\n\n${USAGE}`), 2;
  const { opts } = parsed;
  if (!existsSync(join(root, 'build', 'quillora'))) {
    console.error('build/quillora is missing: cmake -S . -B build -DQUILLORA_TESTING=ON && cmake --build build');
    return 1;
  }
  mkdirSync(opts.out, { recursive: true });
  const chosen = SECTIONS.filter((s) => (opts.only ? opts.only.includes(s.name) : true) && !opts.skip.includes(s.name));
  const started = new Date();
  const loadBefore = loadavg();
  const rows = [];
  let failures = 0;
  for (const section of chosen) {
    const t0 = Date.now();
    process.stdout.write(`${section.name}: ${section.what} … `);
    const { code, figures } = await runSection(section, opts);
    const secs = ((Date.now() - t0) / 1000).toFixed(0);
    if (code !== 0) failures++;
    console.log(`${code === 0 ? 'done' : `FAILED (exit ${code})`} in ${secs} s, ${figures.length} figures; output in ${join(opts.out, `${section.name}.log`)}`);
    rows.push(...figures);
    if (code !== 0 || figures.length === 0) rows.push({ section: section.name, failed: code === 0 ? 'no figures printed' : `failed (exit ${code}), see its log` });
  }
  const loadAfter = loadavg();
  const fmt = (l) => l.map((x) => x.toFixed(1)).join(' / ');
  const header = [
    `Benches ${opts.quick ? '(quick) ' : ''}from ${started.toISOString()} to ${new Date().toISOString()} on ${cpus().length} cores`,
    `load average (1 / 5 / 15 min) at the start ${fmt(loadBefore)}, at the end ${fmt(loadAfter)}`,
    'ratio = value / anchor; the goals are the project\'s, for an idle machine',
  ].join('\n');
  const text = `${header}\n\n${table(rows)}\n`;
  writeFileSync(join(opts.out, 'summary.md'), text);
  console.log(`\n${text}`);
  return failures ? 1 : 0;
}

process.exitCode = await main();
