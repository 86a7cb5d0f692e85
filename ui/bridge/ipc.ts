// The page's side of the bridge to the native shell.
//
// Commands and services travel as `fetch` POSTs to quillora://localhost/ipc/<name> on the
// page's own origin. Named arguments go as a JSON body; raw bodies (file bytes) go as they
// are, with their request headers. The reply's content type tells its shape: JSON, text or
// bytes. A non-success status carries a one-line error message, which becomes a rejection.
//
// Events come the other way: the shell calls the dispatcher installed on `window` with the
// event name and the payload as JSON text, passed as function arguments (never pasted
// into script source).
//
// Names and types of both come from ./protocol.
import type { CommandArgs, CommandName, CommandResult, EventName, Events } from './protocol';

export interface RawBody {
  body: Uint8Array;
  headers: Record<string, string>;
}

export interface BridgeEvent<T> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

const IPC_BASE = '/ipc/';

export class BridgeError extends Error {
  override name = 'BridgeError';
}

function isRaw(args: unknown): args is RawBody {
  return typeof args === 'object' && args !== null && (args as RawBody).body instanceof Uint8Array;
}

/** Arguments may be left out when the command takes none. */
type ArgsParam<C extends CommandName> = Record<string, never> extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];

/** Calls a native command or service; resolves with its reply or rejects with its message. */
export function invoke<C extends CommandName>(command: C, ...args: ArgsParam<C>): Promise<CommandResult<C>> {
  return request(command, args[0] as Record<string, unknown> | RawBody | undefined) as Promise<CommandResult<C>>;
}

async function request(command: string, args?: Record<string, unknown> | RawBody): Promise<unknown> {
  let init: RequestInit;
  if (isRaw(args)) {
    init = {
      method: 'POST',
      headers: { 'Content-Type': 'application/octet-stream', ...args.headers },
      body: args.body as BodyInit,
    };
  } else {
    init = {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args ?? {}),
    };
  }
  let response: Response;
  try {
    response = await fetch(IPC_BASE + encodeURIComponent(command), init);
  } catch (err) {
    throw new BridgeError(`Bridge request ${command} failed: ${String(err)}`);
  }
  const type = response.headers.get('Content-Type') ?? '';
  if (!response.ok) {
    const message = (await response.text()).split('\n')[0] || `${command} failed (${response.status})`;
    throw new BridgeError(message);
  }
  if (type.startsWith('application/json')) return await response.json();
  if (type.startsWith('text/')) return await response.text();
  return new Uint8Array(await response.arrayBuffer());
}

type Listener = (event: BridgeEvent<unknown>) => void;
const listeners = new Map<string, Set<Listener>>();

declare global {
  interface Window {
    __quilloraDispatch?: (event: string, payloadJson: string) => boolean;
  }
}

function dispatch(event: string, payloadJson: string): boolean {
  const set = listeners.get(event);
  if (!set || set.size === 0) return false;
  let payload: unknown;
  try {
    payload = JSON.parse(payloadJson);
  } catch {
    return false;
  }
  for (const cb of [...set]) {
    try {
      cb({ event, payload });
    } catch (err) {
      console.error(`Listener for ${event} failed:`, err);
    }
  }
  return true;
}

if (typeof window !== 'undefined') window.__quilloraDispatch = dispatch;

/** Subscribes to a native event; the returned function ends the subscription. */
export function listen<E extends EventName>(event: E, callback: (event: BridgeEvent<Events[E]>) => void): Unlisten {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const cb = callback as Listener;
  set.add(cb);
  return () => {
    listeners.get(event)?.delete(cb);
  };
}

/** For tests in the page: deliver an event as the shell would. */
export const dispatchForTest = dispatch;

// Test builds only (the native test build sets the flag for the page's build): the bridge is
// exposed on `window` so that end-to-end tests can drive it through WebDriver's script
// execution, also with the test build's diagnostic commands, which the protocol leaves out.
declare const __QUILLORA_TEST_HOOKS__: boolean;
declare global {
  interface Window {
    __quillora?: { invoke: typeof request; listen: (event: string, callback: Listener) => Unlisten };
  }
}
if (__QUILLORA_TEST_HOOKS__ && typeof window !== 'undefined') {
  window.__quillora = { invoke: request, listen: listen as (event: string, callback: Listener) => Unlisten };
}
