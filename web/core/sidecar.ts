// The sidecar's address on loopback (HTTP and WebSocket) and its status. Its port is the one the
// program started it on (`gsi_port`), asked once at start and moved with the `gsiPort` setting;
// every sidecar address of the page is made here.
import { gsiPort, moveSidecarPort as restartSidecarOn } from "./native/sidecar";

/** The port without a program to ask, and before it answers. */
export const DEFAULT_SIDECAR_PORT = 9940;

let port = DEFAULT_SIDECAR_PORT;
const listeners = new Set<() => void>();

/** The sidecar's current HTTP port. */
export const sidecarPort = (): number => port;

/** "http://127.0.0.1:<port>" followed by the path; the current port unless one is given. */
export const sidecarUrl = (path = "", p: number = port): string => `http://127.0.0.1:${p}${path}`;

/** "ws://127.0.0.1:<port>" followed by the path. */
export const sidecarWsUrl = (path = "", p: number = port): string => `ws://127.0.0.1:${p}${path}`;

/** True for an address on the sidecar (its current port). */
export const isSidecarUrl = (url: string): boolean => url === sidecarUrl() || url.startsWith(`${sidecarUrl()}/`);

/** Moves every address to another port and tells the subscribers. */
export function setSidecarPort(next: number): void {
  if (!Number.isInteger(next) || next < 1 || next > 65535 || next === port) return;
  port = next;
  for (const l of [...listeners]) l();
}

/** Calls `l` after each port change; returns the unsubscribe function. */
export function onSidecarPort(l: () => void): () => void {
  listeners.add(l);
  return () => listeners.delete(l);
}

/** Asks the program which port its sidecar listens on; keeps the default without one. */
export async function loadSidecarPort(): Promise<void> {
  try {
    setSidecarPort(await gsiPort());
  } catch {
    // Outside the program (a plain browser, tests): the default port.
  }
}

/** Starts the sidecar again on `next` and moves every address there once it runs. */
export async function moveSidecarPort(next: number): Promise<void> {
  setSidecarPort(await restartSidecarOn(next));
}

export type SidecarStatus = { port?: unknown; subscribers?: unknown; mirv?: { connected?: unknown } } & Record<
  string,
  unknown
>;

/** GET /status as JSON; null when the sidecar does not answer or the reply is not JSON. */
export async function getSidecarStatus(): Promise<SidecarStatus | null> {
  try {
    const r = await fetch(sidecarUrl("/status"));
    const body: unknown = await r.json();
    return typeof body === "object" && body !== null ? (body as SidecarStatus) : null;
  } catch {
    return null;
  }
}

/** The port the sidecar reports, the one it was started on without one. */
export const statusPort = (s: SidecarStatus | null | undefined): number =>
  typeof s?.port === "number" ? s.port : sidecarPort();
/** Its subscriber count, 0 without one. */
export const statusSubscribers = (s: SidecarStatus | null | undefined): number =>
  typeof s?.subscribers === "number" ? s.subscribers : 0;
