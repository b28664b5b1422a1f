// The small record a screen reads of the game state the sidecar holds. The post comes from the
// game through the sidecar: every member is checked here, where it enters, and one of another
// kind than expected takes its default, so no screen ever draws a raw value.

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
 * which sends no spectator data, or from a spectator's feed (a GOTV or in-game spectator: the
 * watched player's `spectarget`, the `phase_countdowns`) sent without the list.
 */
export type PlayerSource = "list" | "kept" | "own" | "spectator";

/** A stop the game is in: a team's tactical timeout, or a technical pause. */
export type GamePause = "timeoutT" | "timeoutCt" | "paused";
const PAUSES: Record<string, GamePause> = { timeout_t: "timeoutT", timeout_ct: "timeoutCt", paused: "paused" };

export type GsiSnapshot = {
  receivedAt: number;
  map: { name: string; phase: string } | null;
  round: { phase: string; number: number } | null;
  players: GsiPlayer[];
  playerSource: PlayerSource;
  /** The map the players were seen on. */
  playersMap: string | null;
  /** The stop the game is in (`phase_countdowns.phase`), or null. */
  pause: GamePause | null;
};

type Obj = Record<string, unknown>;

const isObject = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const member = (o: unknown, key: string): unknown => (isObject(o) ? o[key] : undefined);
// A member of the expected kind is taken; a missing one, or one of any other kind, takes the default.
const text = (v: unknown, fallback: string): string => (typeof v === "string" ? v : fallback);
const count = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
/** A text with something in it, else null. */
const filled = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

const SLOT_LAST = 99;
const collator = new Intl.Collator();

function player(steamId: string, p: unknown): GsiPlayer {
  const stats = member(p, "match_stats");
  const slot = member(p, "observer_slot");
  const health = count(member(member(p, "state"), "health"), 0);
  return {
    steamId,
    name: text(member(p, "name"), "Unknown"),
    team: text(member(p, "team"), "Spectator"),
    observerSlot: typeof slot === "number" && Number.isFinite(slot) ? slot : null,
    kills: count(member(stats, "kills"), 0),
    deaths: count(member(stats, "deaths"), 0),
    assists: count(member(stats, "assists"), 0),
    mvps: count(member(stats, "mvps"), 0),
    score: count(member(stats, "score"), 0),
    health,
    alive: health > 0,
  };
}

/** Players by team (in the user's collation), then by observer slot, a missing slot last. */
export function comparePlayers(a: GsiPlayer, b: GsiPlayer): number {
  return collator.compare(a.team, b.team) || (a.observerSlot ?? SLOT_LAST) - (b.observerSlot ?? SLOT_LAST);
}

/** The snapshot of one raw game state; null when the value is not an object. */
export function deriveSnapshot(raw: unknown, now: number = Date.now()): GsiSnapshot | null {
  if (!isObject(raw)) return null;
  const map = raw.map;
  const mapName = filled(member(map, "name"));
  const roundPhase = filled(member(raw.round, "phase"));
  const all = raw.allplayers;
  const players = isObject(all) ? Object.entries(all).map(([id, p]) => player(id, p)) : [];
  players.sort(comparePlayers);
  const countdown = member(raw.phase_countdowns, "phase");
  // Only a spectator's posts carry the countdowns and the watched player's target.
  const spectator = isObject(raw.phase_countdowns) || member(raw.player, "spectarget") !== undefined;
  return {
    receivedAt: now,
    map: mapName === null ? null : { name: mapName, phase: text(member(map, "phase"), "unknown") },
    round: roundPhase === null ? null : { phase: roundPhase, number: count(member(map, "round"), 0) },
    players,
    playerSource: isObject(all) ? "list" : spectator ? "spectator" : "own",
    playersMap: mapName,
    pause: typeof countdown === "string" ? (PAUSES[countdown] ?? null) : null,
  };
}

/**
 * The snapshot to keep after `next`: a body without a player list (the menu, a round end that
 * removed a player node, halftime) keeps the players of the last list until a body says
 * otherwise: a list of its own, or another map.
 */
export function carryPlayers(prev: GsiSnapshot | null, next: GsiSnapshot): GsiSnapshot {
  if (next.playerSource === "list" || prev === null || prev.playerSource === "own" || prev.playerSource === "spectator")
    return next;
  const sameMap = next.map === null || next.map.name === prev.playersMap;
  if (!sameMap) return next;
  return { ...next, players: prev.players, playerSource: "kept", playersMap: prev.playersMap };
}
