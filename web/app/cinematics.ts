// Clients of the sidecar's observer engines and cinematics feature.

export const sidecarBase = "http://127.0.0.1:9940";

async function replyError(res: Response, fallback: string): Promise<string> {
  try {
    const body = (await res.json()) as { error?: unknown };
    if (body && typeof body.error === "string") return body.error;
  } catch {
    // Not JSON: the fallback text stands.
  }
  return fallback;
}

function jsonInit(method: string, body?: unknown): RequestInit {
  return body === undefined
    ? { method }
    : { method, headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
}

/** A request of the observer-2 family: a failed status gives the reply's `error`, else the path and status. */
async function sidecarJson<T>(path: string, init: RequestInit): Promise<T> {
  const res = await fetch(sidecarBase + path, init);
  if (!res.ok) throw new Error(await replyError(res, `${path} failed (${res.status})`));
  return (await res.json()) as T;
}

export interface AwareSettings {
  enabled: boolean;
  autospec: boolean;
}

export async function putAwareSettings(patch: Partial<AwareSettings>): Promise<AwareSettings> {
  const res = await fetch(`${sidecarBase}/aware/settings`, jsonInit("PUT", patch));
  if (!res.ok) throw new Error(`settings update failed (${res.status})`);
  return (await res.json()) as AwareSettings;
}

export function putAo2Settings(patch: Record<string, unknown>): Promise<Record<string, unknown>> {
  return sidecarJson("/ao2/settings", jsonInit("PUT", patch));
}

export interface Ao2Prepared {
  dllPath: string;
  missing: unknown[];
}

/** Asks the sidecar to ready the memory reader; the reply names the library to hook. */
export function prepareAo2(): Promise<Ao2Prepared> {
  return sidecarJson("/ao2/prepare", { method: "POST" });
}

export interface CinematicsStatus {
  settings?: { enabled?: boolean; inRound?: boolean };
  inRound?: { reason?: string };
  [k: string]: unknown;
}

export async function getCinematicsStatus(): Promise<CinematicsStatus> {
  const res = await fetch(`${sidecarBase}/cinematics/status`);
  if (!res.ok) throw new Error(`cinematics status failed (${res.status})`);
  return (await res.json()) as CinematicsStatus;
}

/** True when cinematics run in-round; false when they do not or the status cannot be read. */
export async function isCinematicsInRoundOn(): Promise<boolean> {
  try {
    const s = await getCinematicsStatus();
    return s.settings?.enabled === true && s.settings?.inRound === true;
  } catch {
    return false;
  }
}
