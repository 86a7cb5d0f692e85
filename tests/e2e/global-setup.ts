// Starts one virtual display and one private session bus for all end-to-end tests and
// stops both afterwards, whatever the tests did.
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const children: ChildProcess[] = [];

async function waitFor(check: () => boolean, what: string, ms = 15000): Promise<void> {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`Timed out waiting for ${what}`);
}

export async function setup(): Promise<() => Promise<void>> {
  const binary = join(process.cwd(), 'build', 'quillora');
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build with cmake first`);

  const display = `:${90 + Math.floor(Math.random() * 100)}`;
  const xvfb = spawn('Xvfb', [display, '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  children.push(xvfb);
  const lock = `/tmp/.X${display.slice(1)}-lock`;
  await waitFor(() => existsSync(lock), 'Xvfb');

  // A private session bus without service activation: nothing (portals, file managers)
  // is started on demand, so nothing outlives the run, and every test sees the same bus.
  const busDir = mkdtempSync(join(tmpdir(), 'quillora-bus-'));
  const config = join(busDir, 'bus.conf');
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${busDir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  const bus = spawn('dbus-daemon', ['--config-file', config, '--nofork', '--print-address'], { stdio: ['ignore', 'pipe', 'ignore'] });
  children.push(bus);
  let address = '';
  bus.stdout!.on('data', (chunk: Buffer) => (address += chunk.toString()));
  await waitFor(() => address.includes('\n'), 'dbus');
  process.env.QUILLORA_E2E_BUS = address.trim();

  process.env.QUILLORA_E2E_DISPLAY = display;
  process.env.QUILLORA_E2E_BINARY = binary;

  return async () => {
    for (const child of children.reverse()) child.kill('SIGTERM');
    await Promise.all(children.map((c) => (c.exitCode === null && c.signalCode === null ? new Promise((r) => c.once('exit', r)) : null)));
    try {
      execFileSync('pkill', ['-f', binary]);
    } catch {
      /* nothing left */
    }
    rmSync(busDir, { recursive: true, force: true });
  };
}
