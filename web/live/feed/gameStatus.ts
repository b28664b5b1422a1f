// What the game is doing, read from the latest body of the feed: whether a game is live, in the
// menu, in warm-up or at halftime.
import type { WsState } from "./gsiFeed";
import type { GamePause, GsiSnapshot } from "./gsiSnapshot";

/** A feed silent this long has stopped: the game sends several bodies a second while it runs. */
export const FEED_SILENT_MS = 4000;

/** True while the socket is open and the latest body is younger than FEED_SILENT_MS. */
export function receiving(ws: WsState, snapshot: GsiSnapshot | null, now: number): boolean {
  return ws === "open" && snapshot !== null && now - snapshot.receivedAt < FEED_SILENT_MS;
}

/** When receiving runs out if nothing else arrives (ms from now), or null. */
export function receivingLeft(ws: WsState, snapshot: GsiSnapshot | null, now: number): number | null {
  return receiving(ws, snapshot, now) ? FEED_SILENT_MS - (now - snapshot!.receivedAt) : null;
}

/**
 * "none": nothing arrives (no game is live); else what the latest body says, a live map's
 * tactical timeout or technical pause included.
 */
export type GamePhase = "none" | "menu" | "warmup" | "live" | "halftime" | "over" | GamePause;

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
      return snapshot!.pause ?? "live";
  }
}
