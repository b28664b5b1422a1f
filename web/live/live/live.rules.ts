// The live player list's rules: sides from the snapshot, what the database knows of each
// game player, the status pill, and the assign-all step.
import type { Player, PlayerChange, PlayerInput } from "../../core/db/players";
import type { Coach } from "../../core/db/coaches";
import type { GsiPlayer, GsiSnapshot } from "../feed/gsiSnapshot";
import type { GamePhase } from "../feed/gameStatus";
import type { WsState } from "../feed/gsiFeed";
import type { Said } from "../../core/failures";

export type SideCode = "CT" | "T";
export const SIDES: readonly SideCode[] = ["CT", "T"];

/** CT and T in snapshot order; everyone else (Spectator included) watches. */
export function sides(snapshot: GsiSnapshot | null): { CT: GsiPlayer[]; T: GsiPlayer[]; spectators: GsiPlayer[] } {
  const out = { CT: [] as GsiPlayer[], T: [] as GsiPlayer[], spectators: [] as GsiPlayer[] };
  for (const p of snapshot?.players ?? []) {
    if (p.team === "CT") out.CT.push(p);
    else if (p.team === "T") out.T.push(p);
    else out.spectators.push(p);
  }
  return out;
}

/**
 * Database players by Steam ID. Of several rows with one Steam ID the first listed counts: the
 * same row that the Steam ID lookup of the assign-all step finds.
 */
export function savedBySteamId(players: readonly Player[]): Map<string, Player> {
  const out = new Map<string, Player>();
  for (const p of players) if (p.steamId && !out.has(p.steamId)) out.set(p.steamId, p);
  return out;
}

export const coachSteamIds = (coaches: readonly Coach[]): Set<string> => new Set(coaches.map((c) => c.steamId));

export { receiving, receivingLeft, FEED_SILENT_MS as RECEIVING_MS } from "../feed/gameStatus";

/**
 * Whether the sidecar counts as answering: its watch says so and the game-state socket has not
 * just closed. The socket learns first that the sidecar went away; the watch then says why.
 */
export function sidecarAnswers(health: string, ws: WsState): boolean {
  return health === "answers" && ws !== "closed";
}

export type PillKey =
  "receiving" | "waiting" | "noSidecar" | "menu" | "warmup" | "halftime" | "over" | "timeoutT" | "timeoutCt" | "paused";

/**
 * The status pill: what the game is doing, lit while bodies arrive; with nothing arriving, that
 * it waits for the game, or, while the sidecar does not answer, for the sidecar.
 */
export function pillOf(phase: GamePhase, sidecarUp = true): { key: PillKey; on: boolean } {
  switch (phase) {
    case "none":
      return { key: sidecarUp ? "waiting" : "noSidecar", on: false };
    case "live":
      return { key: "receiving", on: true };
    default:
      return { key: phase, on: true };
  }
}

export type NoteKey = "noGame" | "menu" | "kept" | "own" | "spectator";

/**
 * The lines above the sides: that no game is live (the feed stopped, or the menu), and where
 * the players come from when the latest body had no player list.
 */
export function listNotes(phase: GamePhase, snapshot: GsiSnapshot | null, silenceIsTheGame = true): NoteKey[] {
  if (!snapshot) return [];
  const out: NoteKey[] = [];
  // Silence is the game's only once the sidecar it posts to is known to answer now; else its
  // notice says why.
  if (phase === "none" && silenceIsTheGame) out.push("noGame");
  else if (phase === "menu") out.push("menu");
  if (snapshot.playerSource === "kept" && snapshot.players.length > 0) out.push("kept");
  else if ((snapshot.playerSource === "own" || snapshot.playerSource === "spectator") && snapshot.map !== null)
    out.push(snapshot.playerSource);
  return out;
}

export type AssignState = { disabled: boolean; allOnTeam: boolean };

export function assignState(
  players: readonly GsiPlayer[],
  target: string,
  saved: Map<string, Player>,
  busy: boolean,
): AssignState {
  const allOnTeam =
    target !== "" && players.length > 0 && players.every((p) => saved.get(p.steamId)?.teamId === target);
  return { disabled: busy || target === "" || players.length === 0 || allOnTeam, allOnTeam };
}

export type AssignDeps = {
  listPlayers: () => Promise<Player[]>;
  savePlayers: (inputs: PlayerInput[], changes: PlayerChange[]) => Promise<void>;
};

/**
 * Puts every player of a side on the target team: a saved player (the first with the Steam ID)
 * moves, another gets a row. One read, then one write of all of it, or of none when it fails.
 */
export async function assignAll(players: readonly GsiPlayer[], target: string, deps: AssignDeps) {
  const saved = savedBySteamId(await deps.listPlayers());
  const inputs: PlayerInput[] = [];
  const changes: PlayerChange[] = [];
  const handled = new Set<string>();
  for (const p of players) {
    if (p.steamId && handled.has(p.steamId)) continue;
    handled.add(p.steamId);
    const found = saved.get(p.steamId);
    if (found) {
      if (found.teamId !== target) changes.push({ id: found.id, patch: { teamId: target } });
    } else {
      inputs.push({
        nickname: p.name,
        realName: "",
        country: "",
        avatar: null,
        steamId: p.steamId,
        teamId: target,
        extra: "",
      });
    }
  }
  await deps.savePlayers(inputs, changes);
  return { created: inputs.length, updated: changes.length };
}

/** The values of the notice after an assign-all step, in the order the notice names them. */
export function assignedNotice(count: number, side: SideCode, team: string | Said, created: number, updated: number) {
  return { n: count, side, team, created, updated };
}
