// The rules of the cameras screen that are not layout: slot ids, the session record as the
// sidecar gives it back and as it is pushed, the delay, the players' links, the add picker's
// candidates, new slot lists and the grouping of tiles by team.

export type CameraSlot = { slotId: string; label: string; steamid: string };
export type CameraRoomRef = { server: string; roomId: string; token: string };
/** `restore`: after a sidecar restart, whether the session came back ("kept") or was lost. */
export type CameraSession = {
  room: CameraRoomRef | null;
  assignments: CameraSlot[];
  delayMs: number;
  restore?: "kept" | "lost";
};
export type Candidate = { steamId: string; label: string; inServer: boolean };
/** What one tile's viewer needs. */
export type Feed = { server: string; room: string; token: string; slot: string };

type DbPlayer = { steamId: string; nickname: string; teamId: string | null };
type GamePlayer = { steamId: string; name: string };

/** 6 bytes of the platform's cryptographic random source as 12 lower-case hex digits. */
export function newSlotId(fill: (bytes: Uint8Array) => Uint8Array = (b) => crypto.getRandomValues(b)): string {
  const bytes = fill(new Uint8Array(6));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** An address without its trailing slashes. */
export const trimServer = (server: string): string => server.replace(/\/+$/, "");

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The record as the sidecar reads it back: missing parts are empty, a room needs its three texts. */
export function readSession(body: unknown): CameraSession {
  const o = isObj(body) ? body : {};
  const r = o.room;
  const room =
    isObj(r) && typeof r.server === "string" && typeof r.roomId === "string" && typeof r.token === "string"
      ? { server: r.server, roomId: r.roomId, token: r.token }
      : null;
  const assignments = Array.isArray(o.assignments)
    ? o.assignments
        .filter(isObj)
        .map((a) => ({ slotId: text(a.slotId), label: text(a.label), steamid: text(a.steamid) }))
    : [];
  const delayMs = typeof o.delayMs === "number" && Number.isFinite(o.delayMs) ? o.delayMs : 0;
  const restore = o.restore === "kept" || o.restore === "lost" ? o.restore : null;
  return restore ? { room, assignments, delayMs, restore } : { room, assignments, delayMs };
}

/** The body of a push: flat, `server` first, only when a room is known. */
export function pushBody(s: CameraSession): Record<string, unknown> {
  if (!s.room) return { assignments: [], delayMs: s.delayMs };
  return {
    server: trimServer(s.room.server),
    roomId: s.room.roomId,
    token: s.room.token,
    delayMs: s.delayMs,
    assignments: s.assignments.map(reduceSlot),
  };
}

export const reduceSlot = (a: CameraSlot): CameraSlot => ({ slotId: a.slotId, label: a.label, steamid: a.steamid });

/** Whole seconds from what was entered: rounded, at least 0; an empty or unreadable entry is 0. */
export function delaySeconds(entered: string | number): number {
  const n = typeof entered === "number" ? entered : entered.trim() === "" ? 0 : Number(entered);
  if (!Number.isFinite(n)) return 0;
  return Math.max(0, Math.round(n));
}

/** The delay both inputs show, in whole seconds. */
export const shownDelay = (delayMs: number): number => Math.round(delayMs / 1000);

/** The link a player opens to publish the camera of `slot`. */
export function playerLink(room: CameraRoomRef, slot: CameraSlot): string {
  const q = new URLSearchParams({ room: room.roomId, token: room.token, slot: slot.slotId, label: slot.label });
  return `${trimServer(room.server)}/cam/join?${q.toString()}`;
}

/** "Copy all links": one line per camera, "label: link", in order, no line feed after the last. */
export function copyAllText(room: CameraRoomRef, assignments: CameraSlot[]): string {
  return assignments.map((a) => `${a.label}: ${playerLink(room, a)}`).join("\n");
}

/** The add picker's candidates: players of the current game first, then the database's. */
export function candidates(
  assignments: CameraSlot[],
  dbPlayers: DbPlayer[],
  gamePlayers: GamePlayer[],
): { server: Candidate[]; db: Candidate[] } {
  const taken = new Set(assignments.map((a) => a.steamid));
  const nickBySteam = new Map<string, string>();
  for (const p of dbPlayers) if (p.steamId && !nickBySteam.has(p.steamId)) nickBySteam.set(p.steamId, p.nickname);
  const inGame = new Set<string>();
  const server: Candidate[] = [];
  for (const g of gamePlayers) {
    if (!g.steamId || inGame.has(g.steamId)) continue;
    inGame.add(g.steamId);
    if (taken.has(g.steamId)) continue;
    server.push({ steamId: g.steamId, label: nickBySteam.get(g.steamId) || g.name, inServer: true });
  }
  const db: Candidate[] = [];
  const seen = new Set<string>();
  for (const p of dbPlayers) {
    if (!p.steamId || taken.has(p.steamId) || inGame.has(p.steamId) || seen.has(p.steamId)) continue;
    seen.add(p.steamId);
    db.push({ steamId: p.steamId, label: p.nickname, inServer: false });
  }
  return { server, db };
}

/** The players of the match's two teams that have a Steam ID, in the given (nickname) order. */
export function matchCandidates(dbPlayers: DbPlayer[], teamAId: string | null, teamBId: string | null): Candidate[] {
  const teams = new Set([teamAId, teamBId].filter((t): t is string => !!t));
  return dbPlayers
    .filter((p) => p.steamId && p.teamId !== null && teams.has(p.teamId))
    .map((p) => ({ steamId: p.steamId, label: p.nickname, inServer: false }));
}

/** The current slots, then a new slot for each candidate whose Steam ID has none yet. */
export function newSlotList(
  assignments: CameraSlot[],
  batch: Candidate[],
  makeId: () => string = newSlotId,
): CameraSlot[] {
  const out = assignments.map(reduceSlot);
  const have = new Set(out.map((a) => a.steamid));
  for (const c of batch) {
    if (have.has(c.steamId)) continue;
    have.add(c.steamId);
    out.push({ slotId: makeId(), label: c.label, steamid: c.steamId });
  }
  return out;
}

export type TileGroup = { key: string; teamName: string | null; tiles: CameraSlot[] };

/**
 * Tiles by the team of the database player with the slot's Steam ID, in the order of each
 * group's first slot. Slots without a player or a team share one group ("Other", name null);
 * a team id that names no team keeps a group of its own, also without a name.
 */
export function groupTiles(
  assignments: CameraSlot[],
  dbPlayers: DbPlayer[],
  teamNames: Map<string, string>,
): TileGroup[] {
  const teamBySteam = new Map<string, string | null>();
  for (const p of dbPlayers) if (p.steamId && !teamBySteam.has(p.steamId)) teamBySteam.set(p.steamId, p.teamId);
  const groups = new Map<string, TileGroup>();
  for (const a of assignments) {
    const team = teamBySteam.get(a.steamid) ?? null;
    const key = team === null ? "" : `team:${team}`;
    let g = groups.get(key);
    if (!g) {
      g = { key, teamName: team === null ? null : (teamNames.get(team) ?? null), tiles: [] };
      groups.set(key, g);
    }
    g.tiles.push(a);
  }
  return [...groups.values()];
}

/** The feed of one tile; none without a room. */
export function feedOf(room: CameraRoomRef | null, slot: CameraSlot): Feed | null {
  return room ? { server: room.server, room: room.roomId, token: room.token, slot: slot.slotId } : null;
}

/** What restarts a viewer: its server, room or slot (a new token alone does not). */
export const feedKey = (f: Feed | null): string => (f ? JSON.stringify([trimServer(f.server), f.room, f.slot]) : "");
