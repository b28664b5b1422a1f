// The replays screen's sidecar client and the records it reads. Every time and length is in
// milliseconds.
import { sidecarFetch, sidecarUrl } from "../../core/sidecar";
import { failureFromBody } from "../../core/failures";

export type Output = "obs" | "vmix";

export interface ReplaysTimings {
  preRollMs: number;
  postRollMs: number;
  joinWindowMs: number;
  switchLeadMs: number;
  minSwitchIntervalMs: number;
  crossfadeMs: number;
}

export interface Connection {
  host: string;
  port: number;
  password: string;
}

export interface VmixConnection extends Connection {
  mainTab: number;
  archiveTab: number;
}

export interface ReplaysSettings {
  setupDone: boolean;
  enabled: boolean;
  pcs: number;
  role: string;
  output: string;
  obs: Connection;
  vmix: VmixConnection;
  timings: ReplaysTimings;
  cstvDelayMs: number;
  peer: { name?: string } | null;
}

export interface ReplaysClip {
  id: string | number;
  round: number;
  status: string;
  score: number;
  tab?: string;
  lengthMs?: number;
  label: string;
  side: string;
  error?: string;
}

export interface ReplaysStatus {
  settings: ReplaysSettings;
  obs: { connected: boolean; error: string | null; version?: string; replayBuffer: boolean; sceneReady: boolean };
  vmix: { connected: boolean; error: string | null; edition?: string; version?: string; replayInput: number | null };
  link?: { connected: boolean; peerName?: string | null; peerStatus?: { spectating?: string | null } | null };
  mirvConnected: boolean;
  playing?: { clipId: string | number } | null;
  clips: ReplaysClip[];
  following?: { name: string; at: number } | null;
  /** After a sidecar restart: what came back; read through `restoreWarnings`. */
  restore?: unknown;
}

export interface FoundVmix {
  host: string;
  edition?: string;
  version?: string;
}

export type Send = (url: string, init: RequestInit) => Promise<Response>;

export const replaysUrl = (path = "") => sidecarUrl(`/replays${path}`);

/** The log text of a refused reply: its `error` member, else "request failed (<status>)". */
export function refusalText(status: number, body: unknown): string {
  const error = typeof body === "object" && body !== null ? (body as { error?: unknown }).error : undefined;
  return typeof error === "string" && error !== "" ? error : `request failed (${status})`;
}

/**
 * One request to `/replays<path>`: PUT and POST say JSON; the reply is parsed as JSON (a body
 * that does not parse counts as an empty record); a status outside 2xx fails with the reply's
 * coded failure, else an error of its text; a request that reaches no server fails with the web view's own error.
 */
export async function replaysRequest<T = Record<string, unknown>>(
  method: "GET" | "PUT" | "POST",
  path: string,
  body?: unknown,
  send: Send = (url, init) => sidecarFetch(url, init),
): Promise<T> {
  const init: RequestInit = { method };
  if (method !== "GET") init.headers = { "Content-Type": "application/json" };
  if (body !== undefined) init.body = JSON.stringify(body);
  const res = await send(replaysUrl(path), init);
  let parsed: unknown;
  try {
    parsed = JSON.parse(await res.text());
  } catch {
    parsed = {};
  }
  if (!res.ok) throw failureFromBody(parsed) ?? new Error(refusalText(res.status, parsed));
  return parsed as T;
}

export function makeReplaysApi(send?: Send) {
  const req = <T>(method: "GET" | "PUT" | "POST", path: string, body?: unknown) =>
    replaysRequest<T>(method, path, body, send);
  return {
    status: () => req<ReplaysStatus>("GET", "/status"),
    update: (change: Partial<ReplaysSettings>) => req<unknown>("PUT", "/settings", change).then(() => undefined),
    obsStartBuffer: () =>
      req<{ restartObs?: unknown }>("POST", "/obs/start-buffer").then((r) => ({ restartObs: r.restartObs === true })),
    obsCreateScene: () => req<unknown>("POST", "/obs/create-scene").then(() => undefined),
    findVmix: () =>
      req<{ found?: unknown }>("GET", "/vmix/find").then((r) =>
        Array.isArray(r.found) ? (r.found as FoundVmix[]) : null,
      ),
    playLast: () => req<unknown>("POST", "/play-last").then(() => undefined),
    // The id goes in as it stands: the sidecar makes ids of [A-Za-z0-9_-] only.
    playClip: (id: string | number) => req<unknown>("POST", `/play/${id}`).then(() => undefined),
    stop: () => req<unknown>("POST", "/stop").then(() => undefined),
    clear: () => req<unknown>("POST", "/clear").then(() => undefined),
  };
}

export type ReplaysApi = ReturnType<typeof makeReplaysApi>;
export const replaysApi: ReplaysApi = makeReplaysApi();
