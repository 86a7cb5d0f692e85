// Starts one virtual display and one private session bus for all end-to-end tests and
// stops both afterwards, whatever the tests did.
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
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

  const busDir = mkdtempSync(join(tmpdir(), 'quillora-bus-'));
  const addressFile = join(busDir, 'address');
  const bus = spawn('sh', ['-c', `dbus-daemon --session --nofork --print-address > ${addressFile}`], { stdio: 'ignore' });
  children.push(bus);
  await waitFor(() => existsSync(addressFile) && readFileSync(addressFile, 'utf8').trim().length > 0, 'dbus');

  process.env.QUILLORA_E2E_DISPLAY = display;
  process.env.QUILLORA_E2E_BUS = readFileSync(addressFile, 'utf8').trim();
  process.env.QUILLORA_E2E_BINARY = binary;

  return async () => {
    for (const child of children.reverse()) child.kill('SIGTERM');
    try {
      execFileSync('pkill', ['-f', binary]);
    } catch {
      /* nothing left */
    }
    rmSync(busDir, { recursive: true, force: true });
  };
}
