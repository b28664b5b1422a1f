// The replays screen's sidecar client and the records it reads. Every time and length is in
// milliseconds.
import { sidecarRequest, sidecarUrl } from "../../core/sidecar";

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
  errorCode?: string | null;
}

export interface ReplaysStatus {
  settings: ReplaysSettings;
  obs: {
    connected: boolean;
    error: string | null;
    errorCode?: string | null;
    version?: string;
    replayBuffer: boolean;
    sceneReady: boolean;
  };
  vmix: {
    connected: boolean;
    error: string | null;
    errorCode?: string | null;
    edition?: string;
    version?: string;
    replayInput: number | null;
  };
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

export const replaysUrl = (path = "") => sidecarUrl(`/replays${path}`);

const req = <T>(method: "GET" | "PUT" | "POST", path: string, json?: unknown, signal?: AbortSignal) =>
  sidecarRequest<T>(method, `/replays${path}`, { json, signal });

export const replaysApi = {
  status: (r: { signal?: AbortSignal } = {}) => req<ReplaysStatus>("GET", "/status", undefined, r.signal),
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
