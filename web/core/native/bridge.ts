// The page's one door to native code. The desktop host injects a frozen
// `window.__mokrel` into app-origin pages; nothing else in the front end
// touches it.
import { failureFromBody } from "../codedFailure";

export interface MokrelBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): number;
  unlisten(id: number): void;
}

declare global {
  interface Window {
    __mokrel?: MokrelBridge;
  }
}

/** Error text of every call made while the page runs outside the desktop program. */
export const NO_BRIDGE = "native bridge unavailable: the page is not running inside mokrel_desktop";

/** What a listener is handed for each event. */
export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

function bridge(): MokrelBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__mokrel;
}

/** True when the page runs inside the desktop program. */
export function isNative(): boolean {
  return bridge() !== undefined;
}

/**
 * Calls a native command (`gsi_port`) or a plugin operation (`plugin:store|get`).
 * Resolves with the reply's JSON value; rejects with the error text, or with a `Failure` when
 * the command's error carries a code (its message is that text).
 * `Uint8Array` values inside `args` are carried by the bridge itself.
 */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(NO_BRIDGE);
  try {
    const call = (args === undefined ? b.invoke(cmd) : b.invoke(cmd, args)) as Promise<T>;
    return call.catch((e: unknown) => {
      throw failureFromBody(e) ?? e;
    });
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

/**
 * Listens to a named event from native code. Resolves with the function that
 * stops listening (calling it twice does nothing).
 */
export function listen<T = unknown>(event: string, handler: (e: BridgeEvent<T>) => void): Promise<() => void> {
  const b = bridge();
  if (!b) return Promise.reject(NO_BRIDGE);
  let id = -1;
  try {
    id = b.listen(event, (payload) => handler({ event, id, payload: payload as T }));
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
  let live = true;
  return Promise.resolve(() => {
    if (!live) return;
    live = false;
    b.unlisten(id);
  });
}

/**
 * URL under which the web view may load a local file: the asset scheme with the
 * absolute path percent-encoded as one segment. Only files inside the data
 * folder load.
 */
export function convertFileSrc(absolutePath: string): string {
  return `asset://localhost/${encodeURIComponent(absolutePath)}`;
}
