// The sidecar's address on loopback (HTTP and WebSocket) and its status. Its port is the one the
// program started it on (`gsi_port`), asked once at start and moved with the `gsiPort` setting;
// every sidecar address of the page is made here.
import { gsiPort, moveSidecarPort as restartSidecarOn } from "./native/sidecar";
import { fetchWithin } from "./fetchWithin";
import { Failure, failureFromBody } from "./failures";
import { filledText, ForeignReplyError, listOf, num, open, orNull, replyOf, v, withDefault } from "./replyShape";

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

/** How long a request to the sidecar may take before it counts as unanswered. */
export const SIDECAR_TIMEOUT_MS = 8000;
/** The status request's own, shorter limit: the health of every screen waits on it. */
export const STATUS_TIMEOUT_MS = 3000;
/** Uploads (observer models, cinematics packs) carry megabytes; the sidecar itself allows 120 s. */
export const UPLOAD_TIMEOUT_MS = 120_000;

/** A sidecar request that got no answer within its limit; a screen says it by its code. */
export class SidecarTimeoutError extends Failure {
  constructor(readonly ms: number) {
    const seconds = String(Math.round(ms / 1000));
    super("sidecar.timeout", `the sidecar did not answer within ${seconds} s`, { seconds });
    this.name = "SidecarTimeoutError";
  }
}

/**
 * `fetch` for a sidecar address, given up after `timeoutMs`: a sidecar that is stopped, or a
 * program on its port that accepts and never answers, fails the request with a
 * SidecarTimeoutError instead of leaving it open (also while the body is read).
 */
export const sidecarFetch = (url: string, init: RequestInit = {}, timeoutMs = SIDECAR_TIMEOUT_MS) =>
  fetchWithin(url, init, timeoutMs, () => new SidecarTimeoutError(timeoutMs));

/** What a sidecar request carries: a JSON value, or bytes (with their content type, if any). */
export interface SidecarSend {
  json?: unknown;
  bytes?: { body: Uint8Array; type?: string };
  /** The request's limit; SIDECAR_TIMEOUT_MS unless given. */
  timeoutMs?: number;
  /** Cancels the request (a query that is no longer wanted). */
  signal?: AbortSignal;
}

/** The log text of a refused reply: its `error` member, else "<path> failed (<status>)". */
export function refusalText(path: string, status: number, body: unknown): string {
  const error = typeof body === "object" && body !== null ? (body as { error?: unknown }).error : undefined;
  return typeof error === "string" && error !== "" ? error : `${path} failed (${status})`;
}

/**
 * One request to a sidecar route, the way every client of one asks: a PUT or POST without bytes
 * says JSON; the reply is JSON (an empty body is an empty record) and is taken only in `shape`
 * (a reply of another shape, or not JSON, is a ForeignReplyError: not the sidecar's reply); a
 * status outside 2xx fails with the reply's coded failure, else an error of its text; with
 * `nullOn404` a 404 is null (the route has none of it); no answer within the limit fails with a
 * SidecarTimeoutError, and a request that reaches nothing with the web view's own error.
 */
export async function sidecarRequest<S extends v.GenericSchema>(
  method: "GET" | "PUT" | "POST" | "DELETE",
  path: string,
  shape: S,
  send: SidecarSend & { nullOn404?: false },
): Promise<v.InferOutput<S>>;
export async function sidecarRequest<S extends v.GenericSchema>(
  method: "GET" | "PUT" | "POST" | "DELETE",
  path: string,
  shape: S,
  send?: SidecarSend & { nullOn404: true },
): Promise<v.InferOutput<S> | null>;
export async function sidecarRequest<S extends v.GenericSchema>(
  method: "GET" | "PUT" | "POST" | "DELETE",
  path: string,
  shape: S,
  send: SidecarSend & { nullOn404?: boolean } = {},
): Promise<v.InferOutput<S> | null> {
  const init: RequestInit = { method };
  if (send.signal) init.signal = send.signal;
  if (send.bytes) {
    if (send.bytes.type) init.headers = { "Content-Type": send.bytes.type };
    init.body = send.bytes.body as BodyInit;
  } else if (method === "PUT" || method === "POST") {
    init.headers = { "Content-Type": "application/json" };
    if (send.json !== undefined) init.body = JSON.stringify(send.json);
  }
  const r = await sidecarFetch(sidecarUrl(path), init, send.timeoutMs);
  const text = await r.text();
  if (send.nullOn404 && r.status === 404) return null;
  let body: unknown = {};
  let parsed = true;
  if (text !== "") {
    try {
      body = JSON.parse(text);
    } catch {
      parsed = false;
    }
  }
  if (!r.ok) throw failureFromBody(body) ?? new Error(refusalText(path, r.status, parsed ? body : undefined));
  const values = { port: String(sidecarPort()) };
  if (!parsed) throw new ForeignReplyError("sidecar", path, "the reply is not JSON", values);
  return replyOf(shape, body, "sidecar", path, values);
}

/** Any JSON reply: for a route whose reply is not read. */
export const ANY_REPLY = v.unknown();

/** True for a failure that is a sidecar request's time-out (also one that cut a body read). */
export const isSidecarTimeout = (e: unknown): boolean =>
  e instanceof SidecarTimeoutError ||
  (typeof e === "object" && e !== null && (e as { name?: unknown }).name === "SidecarTimeoutError");

/** What the sidecar's status reply calls itself. */
export const SIDECAR_SERVICE = "tavrel";

const keptAsideEntry = v.object({ file: filledText(), aside: filledText() });

/** The stops the game can be in that the status names: a team's tactical timeout, a technical pause. */
export const GAME_PAUSES = ["timeout_t", "timeout_ct", "paused"] as const;
export type GamePause = (typeof GAME_PAUSES)[number];

/** The game as the latest post tells it; a pause of another name (or none) is null. */
const gameSummary = open({ pause: withDefault(v.nullable(v.picklist(GAME_PAUSES)), null) });

/**
 * The sidecar's own status reply: it names itself and its port (any other JSON is not it); the
 * members the screens read get their defaults, the rest passes through.
 */
export const sidecarStatusShape = open({
  service: v.literal(SIDECAR_SERVICE),
  port: num(),
  subscribers: withDefault(num(), 0),
  mirv: withDefault(open({ connected: withDefault(v.boolean(), false) }), { connected: false }),
  harvester: orNull(open({ port: orNull(v.pipe(num(), v.integer(), v.minValue(1))) })),
  posts: withDefault(num(), 0),
  game: withDefault(gameSummary, { pause: null }),
  /** Stored files this start could not read and renamed aside; an entry that is not two names is dropped. */
  keptAside: withDefault(listOf(keptAsideEntry), []),
});

export type SidecarStatus = v.InferOutput<typeof sidecarStatusShape>;

/** What answered on the sidecar's port. */
export type StatusProbe =
  | { kind: "ok"; status: SidecarStatus; ms: number }
  /** Nothing listens there (or the connection was cut). */
  | { kind: "refused" }
  /** Something accepted the request and gave no answer in time. */
  | { kind: "timeout" }
  /** A reply that is not the sidecar's status: another program serves the port. */
  | { kind: "foreign" };

/** The sidecar's own status reply: it names itself and its port; any other JSON is not it. */
export const isSidecarStatus = (body: unknown): boolean => v.is(sidecarStatusShape, body);

/** The memory reader's port before the sidecar has said its own (the sidecar's default). */
export const DEFAULT_READER_PORT = 9941;
let reader = DEFAULT_READER_PORT;

/** The port the sidecar takes the memory reader's connection on, as its last status said. */
export const readerPort = (): number => reader;

/** GET /status, told apart into an answer of the sidecar (with how long it took), of something else, or none. */
export async function probeSidecar(now: () => number = () => performance.now()): Promise<StatusProbe> {
  const start = now();
  try {
    const status = await sidecarRequest("GET", "/status", sidecarStatusShape, { timeoutMs: STATUS_TIMEOUT_MS });
    if (status.harvester?.port != null) reader = status.harvester.port;
    return { kind: "ok", status, ms: now() - start };
  } catch (e) {
    // A body the limit cut (older engines reject with a plain AbortError) counts as no answer.
    if (isSidecarTimeout(e) || (e as { name?: unknown } | null)?.name === "AbortError") return { kind: "timeout" };
    return e instanceof TypeError ? { kind: "refused" } : { kind: "foreign" };
  }
}

/** A stored file of the sidecar's own that its start could not read and renamed aside. */
export type KeptAside = { file: string; aside: string };

/** What the status says this start kept aside. */
export const keptAsideOf = (s: SidecarStatus | null | undefined): KeptAside[] => s?.keptAside ?? [];

/** The port the sidecar reports, the one it was started on without one. */
export const statusPort = (s: SidecarStatus | null | undefined): number => s?.port ?? sidecarPort();
/** Its subscriber count, 0 without one. */
export const statusSubscribers = (s: SidecarStatus | null | undefined): number => s?.subscribers ?? 0;
