// The small record a screen reads of the game state the sidecar holds, and the rule that keeps a
// spectated map's players. The post it is made of is checked where it enters, in the feed's
// client (`gsiFeed`): no member of it reaches a screen unchecked.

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

const SLOT_LAST = 99;
const collator = new Intl.Collator();

/** Players by team (in the user's collation), then by observer slot, a missing slot last. */
export function comparePlayers(a: GsiPlayer, b: GsiPlayer): number {
  return collator.compare(a.team, b.team) || (a.observerSlot ?? SLOT_LAST) - (b.observerSlot ?? SLOT_LAST);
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
