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

/** Calls a native command or service; resolves with its reply or rejects with its message. */
export async function invoke<T = unknown>(command: string, args?: Record<string, unknown> | RawBody): Promise<T> {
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
  if (type.startsWith('application/json')) return (await response.json()) as T;
  if (type.startsWith('text/')) return (await response.text()) as T;
  return new Uint8Array(await response.arrayBuffer()) as T;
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
export function listen<T>(event: string, callback: (event: BridgeEvent<T>) => void): Unlisten {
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

// The bridge is reachable from the page's own scripts only (same JS context); exposing it on
// `window` lets end-to-end tests drive it through WebDriver's script execution.
declare global {
  interface Window {
    __quillora?: { invoke: typeof invoke; listen: typeof listen };
  }
}
if (typeof window !== 'undefined') window.__quillora = { invoke, listen };
