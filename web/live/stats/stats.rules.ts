// The statistics screen's rules: which map is chosen, the match groups and the series score,
// the table's teams and rows, the best value of each column, and how a figure reads.
import type { MapStats, PlayerStats, StatsMapEntry, StatsTeam } from "./statsClient";
import { ALL_COLUMNS, type StatColumn } from "./statsColumns";
import type { GamePhase } from "../feed/gameStatus";

export const LIST_POLL_MS = 2000;
export const MAP_POLL_MS = 1000;
export const NO_MATCH_KEY = "none";

/** The first live entry, else the last one; null for an empty list. */
export function firstSelection(list: readonly StatsMapEntry[]): StatsMapEntry | null {
  return list.find((e) => e.live === true) ?? list[list.length - 1] ?? null;
}

/**
 * The entry to show after a new list: the selected one while it is in the list; otherwise (none
 * selected yet, or it vanished) the first-selection rule. Null while the list is empty.
 */
export function keptSelection(list: readonly StatsMapEntry[], selectedId: string | null): StatsMapEntry | null {
  return (selectedId !== null && list.find((e) => e.id === selectedId)) || firstSelection(list);
}

export const matchKey = (matchId: string | null | undefined): string => matchId ?? NO_MATCH_KEY;

export type MatchGroup = {
  key: string;
  matchId: string | null;
  entries: StatsMapEntry[];
  teams: { a: string; b: string } | null;
};

/** The list grouped by match, in order of first appearance. */
export function matchGroups(list: readonly StatsMapEntry[]): MatchGroup[] {
  const groups = new Map<string, MatchGroup>();
  for (const e of list) {
    const key = matchKey(e.matchId);
    let g = groups.get(key);
    if (!g) {
      const a = e.match?.teamA,
        b = e.match?.teamB;
      g = {
        key,
        matchId: e.matchId ?? null,
        entries: [],
        teams: a && b ? { a: String(a.name ?? ""), b: String(b.name ?? "") } : null,
      };
      groups.set(key, g);
    }
    g.entries.push(e);
  }
  return [...groups.values()];
}

/** The entries of the match with `key`, in list order. */
export const entriesOf = (groups: readonly MatchGroup[], key: string): StatsMapEntry[] =>
  groups.find((g) => g.key === key)?.entries ?? [];

/**
 * Maps of the match won by the team `teamKey`: the winner the game named, else on score; only
 * final maps count, draws for nobody.
 */
export function seriesScore(entries: readonly StatsMapEntry[], teamKey: string | undefined): number {
  if (!teamKey) return 0;
  let won = 0;
  for (const e of entries) {
    if (e.status !== "final") continue;
    if (e.winner) {
      if (e.winner === teamKey) won++;
      continue;
    }
    const at = (e.teams ?? []).findIndex((t) => t.key === teamKey);
    if (at < 0 || at > 1) continue;
    const mine = Number(e.score?.[at] ?? 0) || 0,
      theirs = Number(e.score?.[1 - at] ?? 0) || 0;
    if (mine > theirs) won++;
  }
  return won;
}

/** The round shown on a live chip: the entry's round, else the next after those played. */
export const liveRound = (e: StatsMapEntry): number =>
  typeof e.round === "number" ? e.round : (Number(e.rounds) || 0) + 1;
/**
 * What a map's chip and note say: a map the sidecar records is live only while the game sends
 * a live match; the feed's silence, the menu, the warm-up and the halftime say so. A stored map
 * is final or unfinished, as the sidecar gives its status.
 */
export type MapState =
  "live" | "halftime" | "warmup" | "menu" | "noGame" | "final" | "unfinished" | "timeoutT" | "timeoutCt" | "paused";

export function mapState(e: Pick<StatsMapEntry, "live" | "status">, phase: GamePhase): MapState {
  if (!e.live) return e.status === "unfinished" ? "unfinished" : "final";
  switch (phase) {
    case "none":
      return "noGame";
    case "menu":
    case "warmup":
    case "halftime":
    case "timeoutT":
    case "timeoutCt":
    case "paused":
      return phase;
    default:
      return "live";
  }
}

/**
 * What the screen says of a map the sidecar could not store: null once stored; a full disk
 * said as such, any other failure as one.
 */
export const notStoredKey = (e: Pick<StatsMapEntry, "notStored">): "full" | "other" | null =>
  typeof e.notStored !== "string" ? null : e.notStored === "disk.full" ? "full" : "other";

/** A chip's score, "13–9": the final one, or the live one while the map is recorded. */
export const chipScore = (e: StatsMapEntry): string =>
  `${Number(e.score?.[0] ?? 0) || 0}–${Number(e.score?.[1] ?? 0) || 0}`;

/** The table's teams: the reply's, else one grey team per distinct player team key. */
export function tableTeams(stats: MapStats | null | undefined): StatsTeam[] {
  if (!stats) return [];
  if (Array.isArray(stats.teams) && stats.teams.length > 0) return stats.teams;
  const keys: string[] = [];
  for (const p of stats.players ?? []) if (!keys.includes(p.team)) keys.push(p.team);
  return keys.map((key) => ({ key, name: key, tag: "", color: "#888", logo: null, score: 0 }));
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** Players by ADR, highest first; equal (or missing) values keep the reply's order. */
export function byAdr(players: readonly PlayerStats[]): PlayerStats[] {
  return players
    .map((p, i) => ({ p, i, v: num(p.adr) ?? -Infinity }))
    .sort((x, y) => (y.v === x.v ? x.i - y.i : y.v - x.v))
    .map((x) => x.p);
}

export type TeamRows = { team: StatsTeam; players: PlayerStats[] };

/** Each table team with its players by ADR; players of a team not in the list are left out. */
export function teamRows(stats: MapStats | null | undefined, teams: readonly StatsTeam[]): TeamRows[] {
  const players = byAdr(stats?.players ?? []);
  return teams.map((team) => ({ team, players: players.filter((p) => p.team === team.key) }));
}

/** The number a column compares: `clutch` compares clutches won; `nades` compares nothing. */
export function columnValue(col: StatColumn, p: PlayerStats): number | null {
  if (col.best === "none") return null;
  return num(p[col.key === "clutch" ? "clW" : col.key]);
}

/** The best value of every column over the reply's players (lowest or highest as the column says). */
export function bestValues(
  players: readonly PlayerStats[],
  columns: readonly StatColumn[] = ALL_COLUMNS,
): Map<string, number> {
  const out = new Map<string, number>();
  for (const col of columns) {
    if (col.best === "none") continue;
    for (const p of players) {
      const v = columnValue(col, p);
      if (v === null) continue;
      const have = out.get(col.key);
      if (have === undefined || (col.best === "lowest" ? v < have : v > have)) out.set(col.key, v);
    }
  }
  return out;
}

export const isBest = (col: StatColumn, p: PlayerStats, best: ReadonlyMap<string, number>): boolean => {
  const v = columnValue(col, p);
  return v !== null && best.get(col.key) === v;
};

/** A figure in its shortest decimal form; money grouped by the locale (the system's without one). */
export function figureText(v: number, unit: string, locale?: string): string {
  return unit === "$" ? new Intl.NumberFormat(locale, { maximumFractionDigits: 20 }).format(v) : String(v);
}

/** The unit as it follows the number: "%" directly, anything else after a blank. */
export const unitSuffix = (unit: string): string => (unit === "" ? "" : unit === "%" ? "%" : ` ${unit}`);

/** Kills minus deaths with its sign and tone. */
export function kdText(v: number): { text: string; tone: "good" | "bad" | null } {
  return { text: v > 0 ? `+${v}` : String(v), tone: v > 0 ? "good" : v < 0 ? "bad" : null };
}

export const figure = (p: PlayerStats, key: string): number | null => num(p[key]);
