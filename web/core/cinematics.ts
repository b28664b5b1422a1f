// Clients of the sidecar's two automatic observers and its cinematics feature, the model and pack
// downloads from the account service, and the background loader that keeps the ao2 engine supplied
// with its model while cinematics run in rounds.
import { apiFetch, apiJson } from "./account/api";
import { readTokens } from "./account/tokens";
import { detectCs2 } from "./native/game";
import { getSettings } from "./settings";
import { sidecarFetch, sidecarUrl, UPLOAD_TIMEOUT_MS } from "./sidecar";
import { Failure, failureFromBody } from "./failures";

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

/** A refused cinematics-pack download or install; its message is its code. */
export class CinematicsPackError extends Error {
  constructor(readonly code: string) {
    super(code);
    this.name = "CinematicsPackError";
  }
}

export interface CinematicsPack {
  map: string;
  version: string | number;
  spawns: string[];
  [other: string]: unknown;
}

export interface CinematicsStatus {
  settings?: { enabled?: boolean; inRound?: boolean; [k: string]: unknown };
  inRound?: { reason?: string; [k: string]: unknown };
  [k: string]: unknown;
}

export interface Ao2Prepared {
  dllPath: string;
  missing: unknown[];
  [k: string]: unknown;
}

type Json = Record<string, unknown>;

/** The classic engine's settings record; other members pass through. */
export interface ClassicSettings {
  enabled: boolean;
  autospec: unknown;
  [k: string]: unknown;
}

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

function jsonInit(method: string, body?: unknown): RequestInit {
  return body === undefined
    ? { method }
    : { method, headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
}

/** Uploads of models wait as long as the sidecar lets them arrive; everything else is short. */
const timeoutFor = (path: string) => (path.endsWith("/load") ? UPLOAD_TIMEOUT_MS : undefined);

/** A sidecar request whose refusal fails with a fixed text around the status. */
async function sidecarFixed(path: string, init: RequestInit, failText: (status: number) => string) {
  const r = await sidecarFetch(sidecarUrl(path), init, timeoutFor(path));
  if (!ok(r)) throw new Error(failText(r.status));
  return r;
}

/** The ao2 engine's request rule: the reply's `error`, else "<path> failed (<status>)"; a success is JSON. */
async function sidecarJson<T>(path: string, init: RequestInit): Promise<T> {
  const r = await sidecarFetch(sidecarUrl(path), init, timeoutFor(path));
  const body = await readJson(r);
  if (!ok(r)) throw failureFromBody(body) ?? new Error(errorMember(body) ?? `${path} failed (${r.status})`);
  if (body === undefined) throw new Error(`${path}: reply is not JSON`);
  return body as T;
}

const bytesInit = (bytes: Uint8Array): RequestInit => ({
  method: "POST",
  headers: { "Content-Type": "application/octet-stream" },
  body: bytes as BodyInit,
});

// The classic engine.
export const getClassicStatus = async () =>
  (await sidecarFixed("/aware/status", { method: "GET" }, (s) => `status failed (${s})`)).json() as Promise<Json>;
export const getClassicSettings = async () =>
  (
    await sidecarFixed("/aware/settings", { method: "GET" }, (s) => `settings failed (${s})`)
  ).json() as Promise<ClassicSettings>;
export const putClassicSettings = async (patch: Partial<ClassicSettings>) =>
  (
    await sidecarFixed("/aware/settings", jsonInit("PUT", patch), (s) => `settings update failed (${s})`)
  ).json() as Promise<ClassicSettings>;

// The ao2 engine.
export const getAo2Status = () => sidecarJson<Json>("/ao2/status", { method: "GET" });
export const getAo2Settings = () => sidecarJson<Json>("/ao2/settings", { method: "GET" });
export const putAo2Settings = (patch: Json) => sidecarJson<Json>("/ao2/settings", jsonInit("PUT", patch));
export const prepareAo2 = () => sidecarJson<Ao2Prepared>("/ao2/prepare", { method: "POST" });

// Cinematics.
export const getCinematicsStatus = async () =>
  (
    await sidecarFixed("/cinematics/status", { method: "GET" }, (s) => `cinematics status failed (${s})`)
  ).json() as Promise<CinematicsStatus>;
export async function putCinematicsSettings(patch: Json): Promise<void> {
  await sidecarFixed("/cinematics/settings", jsonInit("PUT", patch), (s) => `cinematics settings failed (${s})`);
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

/** Downloads the classic observer's model and hands it to the sidecar. */
export async function loadClassicModel(): Promise<void> {
  const bytes = await downloadClassicModel();
  const r = await sidecarFetch(sidecarUrl("/aware/load"), bytesInit(bytes), UPLOAD_TIMEOUT_MS);
  if (!ok(r)) {
    const body = await readJson(r);
    throw failureFromBody(body) ?? new Error(errorMember(body) ?? `sidecar load failed (${r.status})`);
  }
}

/** Downloads the ao2 engine's model and hands it to the sidecar. */
export async function loadAo2Model(): Promise<void> {
  const bytes = await downloadAo2Model();
  await sidecarJson("/ao2/load", bytesInit(bytes));
}

export const listCinematicsPacks = () => apiJson<CinematicsPack[]>("/app-cinematics");

/** Downloads one pack from the account service and installs it into the sidecar. */
export async function installCinematicsPack(pack: CinematicsPack): Promise<void> {
  const r = await apiFetch(`/app-cinematics/${encodeURIComponent(pack.map)}/download`, { method: "GET" });
  if (!ok(r)) throw new CinematicsPackError(errorMember(await readJson(r)) ?? `http_${r.status}`);
  const bytes = new Uint8Array(await r.arrayBuffer());
  const query = new URLSearchParams({ map: pack.map, version: String(pack.version), spawns: pack.spawns.join(",") });
  const s = await sidecarFetch(
    sidecarUrl(`/cinematics/install?${query.toString()}`),
    { method: "POST", body: bytes as BodyInit },
    UPLOAD_TIMEOUT_MS,
  );
  if (!ok(s)) {
    const body = await readJson(s);
    throw failureFromBody(body) ?? new CinematicsPackError(errorMember(body) ?? `http_${s.status}`);
  }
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
    return s.settings?.enabled === true && s.settings?.inRound === true;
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
