// The cameras screen's requests: the relay's room operations on the account service, and the
// camera session record the sidecar keeps for the HUD.
import { apiBaseUrl, apiFetch } from "../../core/account/api";
import { sidecarFetch, sidecarUrl } from "../../core/sidecar";
import { readSession, type CameraSession, type CameraSlot } from "./cameras.rules";

export type Room = { roomId: string; token: string; slots: CameraSlot[] };

const ok = (status: number) => status >= 200 && status <= 299;

function readRoom(body: unknown): Room {
  const o = (typeof body === "object" && body !== null ? body : {}) as Record<string, unknown>;
  if (typeof o.roomId !== "string" || typeof o.token !== "string" || !Array.isArray(o.slots))
    throw new TypeError("the relay's room reply has no roomId, token and slots");
  const slots = readSession({ assignments: o.slots }).assignments;
  if (slots.length !== o.slots.length) throw new TypeError("the relay's room reply has malformed slots");
  return { roomId: o.roomId, token: o.token, slots };
}

/** The account service's base address the rooms live at (pushed with the record). */
export const roomServer = (): string => apiBaseUrl();

// A 401 is a refusal like any other: no token refresh for the relay.
const relay = (path: string, method: string, body?: unknown) => apiFetch(path, { method, body, skipRefresh: true });

export async function createRoom(slots: CameraSlot[]): Promise<Room> {
  const res = await relay("/cams/rooms", "POST", { slots });
  if (!ok(res.status)) throw new Error(`room create failed (${res.status})`);
  return readRoom(await res.json());
}

export async function updateRoom(roomId: string, slots: CameraSlot[]): Promise<Room> {
  const res = await relay(`/cams/rooms/${encodeURIComponent(roomId)}`, "PUT", { slots });
  if (!ok(res.status)) throw new Error(`room update failed (${res.status})`);
  return readRoom(await res.json());
}

/** Ends the room. One that is already gone (404) counts as ended. */
export async function deleteRoom(roomId: string): Promise<void> {
  const res = await relay(`/cams/rooms/${encodeURIComponent(roomId)}`, "DELETE");
  if (!ok(res.status) && res.status !== 404) throw new Error(`room delete failed (${res.status})`);
}

export async function getSession(): Promise<CameraSession> {
  const res = await sidecarFetch(sidecarUrl("/cameras/session"));
  if (!ok(res.status)) throw new Error(`camera session fetch failed (${res.status})`);
  return readSession(await res.json());
}

export async function putSession(body: Record<string, unknown>): Promise<void> {
  const res = await sidecarFetch(sidecarUrl("/cameras/session"), {
    method: "PUT",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  if (!ok(res.status)) throw new Error(`session push failed (${res.status})`);
}

export async function deleteSession(): Promise<void> {
  const res = await sidecarFetch(sidecarUrl("/cameras/session"), { method: "DELETE" });
  if (!ok(res.status)) throw new Error(`session delete failed (${res.status})`);
}
