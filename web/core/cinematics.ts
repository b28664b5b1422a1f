// Clients of the sidecar's two automatic observers and its cinematics feature, the model and pack
// downloads from the account service, and the background loader that keeps the ao2 engine supplied
// with its model while cinematics run in rounds.
import { apiFetch, apiJson } from "./account/api";
import { readTokens } from "./account/tokens";
import { detectCs2 } from "./native/game";
import { getSettings } from "./settings";
import { ANY_REPLY, sidecarRequest, UPLOAD_TIMEOUT_MS } from "./sidecar";
import { filledText, listOf, maybe, num, open, orNull, replyOf, v, withDefault } from "./replyShape";
import { Failure } from "./failures";

/** A refused observer-model download; its message is its code. */
export class ModelDownloadError extends Error {
  constructor(
    readonly code: string,
    readonly status: number,
  ) {
    super(code);
    this.name = "ModelDownloadError";
  }
}

/** The same failure under the name the live-production screens use. */
export { ModelDownloadError as ObserverModelError };

/** A refused cinematics-pack download; its message is its code. */
export class CinematicsPackError extends Error {
  constructor(readonly code: string) {
    super(code);
    this.name = "CinematicsPackError";
  }
}

const textOrNull = () => orNull(v.string());

/** One pack of the account service's catalogue; an entry without a map name is left out. */
const cinematicsPackShape = open({
  map: filledText(),
  version: withDefault(v.union([v.string(), num()]), ""),
  spawns: withDefault(listOf(v.string()), []),
});
export type CinematicsPack = v.InferOutput<typeof cinematicsPackShape>;
const catalogueShape = listOf(cinematicsPackShape);

const activeShape = v.object({ name: v.string(), startedAt: num(), durMs: num() });
const routeShape = v.object({ name: v.string(), shots: withDefault(listOf(v.string()), []) });
const installedPackShape = open({
  map: v.string(),
  version: maybe(v.union([v.string(), num()])),
  manual: maybe(v.boolean()),
  spawns: maybe(listOf(v.string())),
});

/** The cinematics status; its `settings` with `enabled` is what makes it the sidecar's. */
export const cinematicsStatusShape = open({
  settings: open({
    enabled: v.boolean(),
    inRound: maybe(v.boolean()),
    early: maybe(v.boolean()),
    cs2Dir: maybe(v.string()),
  }),
  map: textOrNull(),
  active: orNull(activeShape),
  next: maybe(open({ name: maybe(v.string()) })),
  error: textOrNull(),
  errorCode: textOrNull(),
  packs: withDefault(listOf(installedPackShape), []),
  inRound: maybe(open({ ready: maybe(v.boolean()), shots: maybe(v.array(v.unknown())), reason: textOrNull() })),
  early: orNull(
    open({
      ready: maybe(v.boolean()),
      routes: maybe(listOf(routeShape)),
      seconds: maybe(num()),
      reason: textOrNull(),
    }),
  ),
});
export type CinematicsStatus = v.InferOutput<typeof cinematicsStatusShape>;
export type CinematicsActive = v.InferOutput<typeof activeShape>;
export type CinematicsRoute = v.InferOutput<typeof routeShape>;
export type InstalledPack = v.InferOutput<typeof installedPackShape>;

const prepareShape = open({
  dllPath: filledText(),
  missing: withDefault(v.array(v.unknown()), []),
});
export type Ao2Prepared = v.InferOutput<typeof prepareShape>;

const probShape = v.object({
  name: v.string(),
  p: num(),
  alive: withDefault(v.boolean(), false),
  side: withDefault(num(), 0),
});
const cutShape = v.object({ name: v.string(), p: withDefault(num(), 0), at: num() });
export type ObserverProb = v.InferOutput<typeof probShape>;
export type ObserverCut = v.InferOutput<typeof cutShape>;

/** The members both engines' statuses share: `modelLoaded` makes it the sidecar's. */
const engineStatus = {
  modelLoaded: v.boolean(),
  enabled: withDefault(v.boolean(), false),
  modelError: textOrNull(),
  modelErrorCode: textOrNull(),
  mirvConnected: withDefault(v.boolean(), false),
  switchesSent: withDefault(num(), 0),
};

export const classicStatusShape = open({
  ...engineStatus,
  lastSwitchTarget: textOrNull(),
  lastSwitchTs: orNull(num()),
});
export type ClassicStatus = v.InferOutput<typeof classicStatusShape>;

/** The classic engine's settings record; other members pass through. */
export const classicSettingsShape = open({ enabled: v.boolean(), autospec: v.unknown() });
export type ClassicSettings = v.InferOutput<typeof classicSettingsShape>;

export const ao2StatusShape = open({
  ...engineStatus,
  error: textOrNull(),
  errorCode: textOrNull(),
  dll: maybe(
    open({
      connected: maybe(v.boolean()),
      gameBuild: maybe(num()),
      offsetsBuild: maybe(num()),
      error: textOrNull(),
      errorCode: textOrNull(),
      errorValues: maybe(v.record(v.string(), v.string())),
    }),
  ),
  blockedByAware: withDefault(v.boolean(), false),
  eventsMissing: withDefault(v.boolean(), false),
  target: orNull(open({ name: maybe(v.string()) })),
  cuts: withDefault(listOf(cutShape), []),
  map: textOrNull(),
  visibility: maybe(v.boolean()),
  geometry: maybe(v.string()),
  probs: withDefault(listOf(probShape), []),
  latencyMs: orNull(num()),
});
export type Ao2Status = v.InferOutput<typeof ao2StatusShape>;

const pace = v.picklist(["calm", "normal", "fast"]);
export const ao2SettingsShape = open({
  enabled: v.boolean(),
  mapsDir: maybe(v.string()),
  sightLock: maybe(v.boolean()),
  avoidSmokes: maybe(v.boolean()),
  duelLock: maybe(v.boolean()),
  deathHold: maybe(num()),
  avoidKiller: maybe(v.boolean()),
  pace: maybe(pace),
});
export type Ao2Settings = v.InferOutput<typeof ao2SettingsShape>;

type Json = Record<string, unknown>;

/** The parsed body, or undefined when it is not JSON. */
async function readJson(r: Response): Promise<unknown> {
  const text = await r.text().catch(() => "");
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function errorMember(body: unknown): string | undefined {
  if (body && typeof body === "object" && "error" in body) {
    const e = (body as { error: unknown }).error;
    if (typeof e === "string" && e !== "") return e;
  }
  return undefined;
}

const ok = (r: Response) => r.status >= 200 && r.status <= 299;

/** A query's way to give up a read it no longer wants. */
type Read = { signal?: AbortSignal };

// The classic engine.
export const getClassicStatus = (r: Read = {}) => sidecarRequest("GET", "/aware/status", classicStatusShape, r);
export const getClassicSettings = (r: Read = {}) => sidecarRequest("GET", "/aware/settings", classicSettingsShape, r);
export const putClassicSettings = (patch: Partial<ClassicSettings>) =>
  sidecarRequest("PUT", "/aware/settings", classicSettingsShape, { json: patch });

// The ao2 engine.
export const getAo2Status = (r: Read = {}) => sidecarRequest("GET", "/ao2/status", ao2StatusShape, r);
export const getAo2Settings = (r: Read = {}) => sidecarRequest("GET", "/ao2/settings", ao2SettingsShape, r);
export const putAo2Settings = (patch: Json) =>
  sidecarRequest("PUT", "/ao2/settings", ao2SettingsShape, { json: patch });
export const prepareAo2 = () => sidecarRequest("POST", "/ao2/prepare", prepareShape, {});

// Cinematics.
export const getCinematicsStatus = (r: Read = {}) =>
  sidecarRequest("GET", "/cinematics/status", cinematicsStatusShape, r);
export async function putCinematicsSettings(patch: Json): Promise<void> {
  await sidecarRequest("PUT", "/cinematics/settings", ANY_REPLY, { json: patch });
}

/**
 * GETs a model from the account service through the account client, so an expired access token
 * is refreshed once like on every other call. Without stored tokens nothing is asked.
 */
async function downloadModel(path: string, useErrorOn404: boolean): Promise<Uint8Array> {
  const tokens = await readTokens().catch(() => null);
  if (!tokens?.accessToken) throw new Failure("model.sign_in", "not_authenticated");
  const r = await apiFetch(path, { method: "GET" });
  if (!ok(r)) {
    const code = r.status === 404 && !useErrorOn404 ? undefined : errorMember(await readJson(r));
    throw new ModelDownloadError(code ?? `http_${r.status}`, r.status);
  }
  return new Uint8Array(await r.arrayBuffer());
}

export const downloadClassicModel = () => downloadModel("/app-aware/model", true);
export const downloadAo2Model = () => downloadModel("/app-ao2/model", false);

/** Hands a model to the sidecar; models carry megabytes, so the upload has the long limit. */
const uploadModel = (path: string, body: Uint8Array) =>
  sidecarRequest("POST", path, ANY_REPLY, {
    bytes: { body, type: "application/octet-stream" },
    timeoutMs: UPLOAD_TIMEOUT_MS,
  });

/** Downloads the classic engine's model and hands it to the sidecar. */
export async function loadClassicModel(): Promise<void> {
  await uploadModel("/aware/load", await downloadClassicModel());
}

/** Downloads the ao2 engine's model and hands it to the sidecar. */
export async function loadAo2Model(): Promise<void> {
  await uploadModel("/ao2/load", await downloadAo2Model());
}

export const listCinematicsPacks = async (): Promise<CinematicsPack[]> =>
  replyOf(catalogueShape, await apiJson("/app-cinematics"), "account", "/app-cinematics");

/** Downloads one pack from the account service and installs it into the sidecar. */
export async function installCinematicsPack(pack: CinematicsPack): Promise<void> {
  const r = await apiFetch(`/app-cinematics/${encodeURIComponent(pack.map)}/download`, { method: "GET" });
  if (!ok(r)) throw new CinematicsPackError(errorMember(await readJson(r)) ?? `http_${r.status}`);
  const bytes = new Uint8Array(await r.arrayBuffer());
  const query = new URLSearchParams({ map: pack.map, version: String(pack.version), spawns: pack.spawns.join(",") });
  await sidecarRequest("POST", `/cinematics/install?${query.toString()}`, ANY_REPLY, {
    bytes: { body: bytes },
    timeoutMs: UPLOAD_TIMEOUT_MS,
  });
}

/** Tells the sidecar where the game is installed, when it can be found. */
export async function pushCs2Dir(): Promise<void> {
  const settings = await getSettings();
  const cs2 = await detectCs2(settings.cs2InstallDir);
  if (cs2.install_dir) await putCinematicsSettings({ cs2Dir: cs2.install_dir });
}

/** True when cinematics are on and run in rounds; false also when the sidecar cannot be asked. */
export async function isCinematicsInRoundOn(): Promise<boolean> {
  try {
    const s = await getCinematicsStatus();
    return s.settings.enabled && s.settings.inRound === true;
  } catch {
    return false;
  }
}

export const LOADER_FIRST_MS = 3000;
export const LOADER_EVERY_MS = 15000;
export const LOADER_BACKOFF_MS = 600000;
const AO2_KEY = "__ao2";

export interface LoaderDeps {
  status(): Promise<CinematicsStatus>;
  loadAo2(): Promise<void>;
  now(): number;
}

/** The loader's pass and start-once logic over its outside world. */
export function createCinematicsLoader(deps: LoaderDeps) {
  const backoff = new Map<string, number>();
  let started = false;
  let running = false;

  async function pass(): Promise<void> {
    let status: CinematicsStatus;
    try {
      status = await deps.status();
    } catch {
      return;
    }
    if (status.settings?.enabled !== true || status.inRound?.reason !== "no_model") return;
    if ((backoff.get(AO2_KEY) ?? 0) > deps.now()) return;
    try {
      await deps.loadAo2();
    } catch {
      backoff.set(AO2_KEY, deps.now() + LOADER_BACKOFF_MS);
    }
  }

  /** One pass, skipped while the previous one still runs (a slow download would stack up). */
  async function tick(): Promise<void> {
    if (running) return;
    running = true;
    try {
      await pass();
    } finally {
      running = false;
    }
  }

  function start(): void {
    if (started) return;
    started = true;
    setTimeout(() => void tick(), LOADER_FIRST_MS);
    setInterval(() => void tick(), LOADER_EVERY_MS);
  }

  return { start, tick };
}

const loader = createCinematicsLoader({ status: getCinematicsStatus, loadAo2: loadAo2Model, now: () => Date.now() });

/** Starts the background model loader once per page life; later calls do nothing. */
export const startCinematicsLoader = (): void => loader.start();
