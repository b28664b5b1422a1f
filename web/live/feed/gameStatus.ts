// What the game is doing, read from the latest body of the feed: the players to show when a
// body carries no player list, and whether a game is live, in the menu, in warm-up or at
// halftime.
import type { WsState } from "./gsiFeed";
import type { GsiSnapshot } from "./gsiSnapshot";

/** A feed silent this long has stopped: the game sends several bodies a second while it runs. */
export const FEED_SILENT_MS = 4000;

/**
 * The snapshot to keep after `next`: a body without a player list (the menu, a round end that
 * removed a player node, halftime) keeps the players of the last list until a body says
 * otherwise: a list of its own, or another map.
 */
export function carryPlayers(prev: GsiSnapshot | null, next: GsiSnapshot): GsiSnapshot {
  if (next.playerSource === "list" || prev === null || prev.playerSource === "own") return next;
  const sameMap = next.map === null || next.map.name === prev.playersMap;
  if (!sameMap) return next;
  return { ...next, players: prev.players, playerSource: "kept", playersMap: prev.playersMap };
}

/** True while the socket is open and the latest body is younger than FEED_SILENT_MS. */
export function receiving(ws: WsState, snapshot: GsiSnapshot | null, now: number): boolean {
  return ws === "open" && snapshot !== null && now - snapshot.receivedAt < FEED_SILENT_MS;
}

/** When receiving runs out if nothing else arrives (ms from now), or null. */
export function receivingLeft(ws: WsState, snapshot: GsiSnapshot | null, now: number): number | null {
  return receiving(ws, snapshot, now) ? FEED_SILENT_MS - (now - snapshot!.receivedAt) : null;
}

/** "none": nothing arrives (no game is live); else what the latest body says. */
export type GamePhase = "none" | "menu" | "warmup" | "live" | "halftime" | "over";

export function gamePhase(ws: WsState, snapshot: GsiSnapshot | null, now: number): GamePhase {
  if (!receiving(ws, snapshot, now)) return "none";
  const map = snapshot!.map;
  if (map === null) return "menu";
  switch (map.phase) {
    case "warmup":
      return "warmup";
    case "intermission":
      return "halftime";
    case "gameover":
      return "over";
    default:
      return "live";
  }
}
