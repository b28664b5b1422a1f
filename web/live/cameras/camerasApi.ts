// The cameras screen's requests: the relay's room operations on the account service, and the
// camera session record the sidecar keeps for the HUD; each reply checked against its shape here.
import { apiBaseUrl, apiFetch } from "../../core/account/api";
import { ANY_REPLY, sidecarRequest } from "../../core/sidecar";
import { anyObject, ForeignReplyError, replyOf, v } from "../../core/replyShape";
import { readSession, type CameraSession, type CameraSlot } from "./cameras.rules";

const slotShape = v.object({ slotId: v.string(), label: v.string(), steamid: v.string() });
/** The relay's room: its id, its token and every slot whole. */
const roomShape = v.object({ roomId: v.string(), token: v.string(), slots: v.array(slotShape) });
export type Room = v.InferOutput<typeof roomShape>;

/**
 * The camera session record: the sidecar's always names its room (null before one) and its
 * assignments, so an object without them is another program's; each member is read leniently.
 */
const sessionShape = v.pipe(
  anyObject(),
  v.check((o) => "room" in o && "assignments" in o, "no room and assignments"),
  v.transform((o: Record<string, unknown>) => readSession(o)),
);

const ok = (status: number) => status >= 200 && status <= 299;

const readRoom = async (res: Response, what: string): Promise<Room> => {
  let body: unknown;
  try {
    body = await res.json();
  } catch {
    throw new ForeignReplyError("account", what, "the reply is not JSON", { status: String(res.status) });
  }
  return replyOf(roomShape, body, "account", what, { status: String(res.status) });
};

/** The account service's base address the rooms live at (pushed with the record). */
export const roomServer = (): string => apiBaseUrl();

// A 401 is a refusal like any other: no token refresh for the relay.
const relay = (path: string, method: string, body?: unknown) => apiFetch(path, { method, body, skipRefresh: true });

export async function createRoom(slots: CameraSlot[]): Promise<Room> {
  const res = await relay("/cams/rooms", "POST", { slots });
  if (!ok(res.status)) throw new Error(`room create failed (${res.status})`);
  return readRoom(res, "/cams/rooms");
}

export async function updateRoom(roomId: string, slots: CameraSlot[]): Promise<Room> {
  const res = await relay(`/cams/rooms/${encodeURIComponent(roomId)}`, "PUT", { slots });
  if (!ok(res.status)) throw new Error(`room update failed (${res.status})`);
  return readRoom(res, "/cams/rooms/<id>");
}

/** Ends the room. One that is already gone (404) counts as ended. */
export async function deleteRoom(roomId: string): Promise<void> {
  const res = await relay(`/cams/rooms/${encodeURIComponent(roomId)}`, "DELETE");
  if (!ok(res.status) && res.status !== 404) throw new Error(`room delete failed (${res.status})`);
}

export const getSession = (): Promise<CameraSession> => sidecarRequest("GET", "/cameras/session", sessionShape, {});

export async function putSession(body: Record<string, unknown>): Promise<void> {
  await sidecarRequest("PUT", "/cameras/session", ANY_REPLY, { json: body });
}

export async function deleteSession(): Promise<void> {
  await sidecarRequest("DELETE", "/cameras/session", ANY_REPLY);
}
