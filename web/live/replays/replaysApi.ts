// The replays screen's sidecar client and the records it reads, each reply checked against its
// shape here. Every time and length is in milliseconds.
import { ANY_REPLY, sidecarRequest, sidecarUrl } from "../../core/sidecar";
import { listOf, maybe, num, open, orNull, v, withDefault } from "../../core/replyShape";

export type Output = "obs" | "vmix";

const text = () => withDefault(v.string(), "");
const count = () => withDefault(num(), 0);
const textOrNull = () => orNull(v.string());
const clipId = v.union([v.string(), num()]);

const timingsShape = v.object({
  preRollMs: count(),
  postRollMs: count(),
  joinWindowMs: count(),
  switchLeadMs: count(),
  minSwitchIntervalMs: count(),
  crossfadeMs: count(),
});
const connection = { host: text(), port: count(), password: text() };
const connectionShape = open(connection);
const vmixConnectionShape = open({ ...connection, mainTab: count(), archiveTab: count() });

/** The replay settings; `setupDone` makes them the sidecar's, the rest has its defaults. */
const settingsShape = open({
  setupDone: v.boolean(),
  enabled: withDefault(v.boolean(), false),
  pcs: withDefault(num(), 1),
  role: text(),
  output: text(),
  obs: withDefault(connectionShape, { host: "", port: 0, password: "" }),
  vmix: withDefault(vmixConnectionShape, { host: "", port: 0, password: "", mainTab: 0, archiveTab: 0 }),
  timings: withDefault(timingsShape, {
    preRollMs: 0,
    postRollMs: 0,
    joinWindowMs: 0,
    switchLeadMs: 0,
    minSwitchIntervalMs: 0,
    crossfadeMs: 0,
  }),
  cstvDelayMs: count(),
  peer: orNull(open({ name: maybe(v.string()) })),
});

/** One clip; a clip without its id is left out of the list. */
const clipShape = open({
  id: clipId,
  round: count(),
  status: text(),
  score: count(),
  tab: maybe(v.string()),
  lengthMs: maybe(num()),
  label: text(),
  side: text(),
  error: maybe(v.string()),
  errorCode: textOrNull(),
});

const linkShape = open({
  connected: withDefault(v.boolean(), false),
  peerName: textOrNull(),
  peerStatus: orNull(open({ spectating: textOrNull() })),
});

/** GET /replays/status: the settings, the two outputs, the clips. */
export const replaysStatusShape = open({
  settings: settingsShape,
  obs: open({
    connected: withDefault(v.boolean(), false),
    error: textOrNull(),
    errorCode: textOrNull(),
    version: maybe(v.string()),
    replayBuffer: withDefault(v.boolean(), false),
    sceneReady: withDefault(v.boolean(), false),
  }),
  vmix: open({
    connected: withDefault(v.boolean(), false),
    error: textOrNull(),
    errorCode: textOrNull(),
    edition: maybe(v.string()),
    version: maybe(v.string()),
    replayInput: withDefault(v.nullable(num()), null),
  }),
  link: maybe(linkShape),
  mirvConnected: withDefault(v.boolean(), false),
  playing: orNull(open({ clipId })),
  clips: withDefault(listOf(clipShape), []),
  following: orNull(open({ name: v.string(), at: num() })),
  /** After a sidecar restart: what came back; read through `restoreWarnings`. */
  restore: v.optional(v.unknown()),
});

export type ReplaysStatus = v.InferOutput<typeof replaysStatusShape>;
export type ReplaysSettings = ReplaysStatus["settings"];
export type ReplaysTimings = ReplaysSettings["timings"];
export type Connection = ReplaysSettings["obs"];
export type VmixConnection = ReplaysSettings["vmix"];
export type ReplaysClip = ReplaysStatus["clips"][number];

const foundVmixShape = open({ host: v.string(), edition: maybe(v.string()), version: maybe(v.string()) });
export type FoundVmix = v.InferOutput<typeof foundVmixShape>;

/** What a vMix search found: null when the reply has no list (no search ran). */
const foundShape = open({ found: withDefault(v.nullable(listOf(foundVmixShape)), null) });
const startBufferShape = open({ restartObs: withDefault(v.boolean(), false) });

export const replaysUrl = (path = "") => sidecarUrl(`/replays${path}`);

const req = <S extends v.GenericSchema>(
  method: "GET" | "PUT" | "POST",
  path: string,
  shape: S,
  json?: unknown,
  signal?: AbortSignal,
) => sidecarRequest(method, `/replays${path}`, shape, { json, signal });

const done = () => undefined;

export const replaysApi = {
  status: (r: { signal?: AbortSignal } = {}) => req("GET", "/status", replaysStatusShape, undefined, r.signal),
  update: (change: Partial<ReplaysSettings>) => req("PUT", "/settings", ANY_REPLY, change).then(done),
  obsStartBuffer: () => req("POST", "/obs/start-buffer", startBufferShape).then((r) => ({ restartObs: r.restartObs })),
  obsCreateScene: () => req("POST", "/obs/create-scene", ANY_REPLY).then(done),
  findVmix: () => req("GET", "/vmix/find", foundShape).then((r) => r.found),
  playLast: () => req("POST", "/play-last", ANY_REPLY).then(done),
  // The id goes in as it stands: the sidecar makes ids of [A-Za-z0-9_-] only.
  playClip: (id: string | number) => req("POST", `/play/${id}`, ANY_REPLY).then(done),
  stop: () => req("POST", "/stop", ANY_REPLY).then(done),
  clear: () => req("POST", "/clear", ANY_REPLY).then(done),
};
