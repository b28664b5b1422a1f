// The small record a screen reads of the game state the sidecar holds.

export type GsiPlayer = {
  steamId: string;
  name: string;
  team: string;
  observerSlot: number | null;
  kills: number;
  deaths: number;
  assists: number;
  mvps: number;
  score: number;
  health: number;
  alive: boolean;
};

/**
 * Where the players come from: the body's player list (`allplayers`, sent to spectators), an
 * earlier body's list kept on the same map, or none: the body came from a player's own game,
 * which sends no spectator data.
 */
export type PlayerSource = "list" | "kept" | "own";

export type GsiSnapshot = {
  receivedAt: number;
  map: { name: string; phase: string } | null;
  round: { phase: string; number: number } | null;
  players: GsiPlayer[];
  playerSource: PlayerSource;
  /** The map the players were seen on. */
  playersMap: string | null;
};

type Obj = Record<string, unknown>;

const isObject = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const member = (o: unknown, key: string): unknown => (isObject(o) ? o[key] : undefined);
// A missing or null member takes the default; a present value of another kind stays as it is.
function or<T>(v: unknown, fallback: T): T {
  return v === undefined || v === null ? fallback : (v as T);
}
const blank = (v: unknown) => v === undefined || v === null || v === "";

const SLOT_LAST = 99;
const collator = new Intl.Collator();

function player(steamId: string, p: unknown): GsiPlayer {
  const stats = member(p, "match_stats");
  const slot = member(p, "observer_slot");
  const health = or<number>(member(member(p, "state"), "health"), 0);
  return {
    steamId,
    name: or(member(p, "name"), "Unknown"),
    team: or(member(p, "team"), "Spectator"),
    observerSlot: typeof slot === "number" ? slot : null,
    kills: or(member(stats, "kills"), 0),
    deaths: or(member(stats, "deaths"), 0),
    assists: or(member(stats, "assists"), 0),
    mvps: or(member(stats, "mvps"), 0),
    score: or(member(stats, "score"), 0),
    health,
    alive: health > 0,
  };
}

/** Players by team (in the user's collation), then by observer slot, a missing slot last. */
export function comparePlayers(a: GsiPlayer, b: GsiPlayer): number {
  return collator.compare(String(a.team), String(b.team)) || (a.observerSlot ?? SLOT_LAST) - (b.observerSlot ?? SLOT_LAST);
}

/** The snapshot of one raw game state; null when the value is not an object. */
export function deriveSnapshot(raw: unknown, now: number = Date.now()): GsiSnapshot | null {
  if (!isObject(raw)) return null;
  const map = raw.map;
  const mapName = member(map, "name");
  const roundPhase = member(raw.round, "phase");
  const all = raw.allplayers;
  const players = isObject(all) ? Object.entries(all).map(([id, p]) => player(id, p)) : [];
  players.sort(comparePlayers);
  return {
    receivedAt: now,
    map: blank(mapName) ? null : { name: mapName as string, phase: or(member(map, "phase"), "unknown") },
    round: blank(roundPhase) ? null : { phase: roundPhase as string, number: or(member(map, "round"), 0) },
    players,
    playerSource: isObject(all) ? "list" : "own",
    playersMap: blank(mapName) ? null : (mapName as string),
  };
}
