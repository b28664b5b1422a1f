// Standings of a stage, computed afresh from the finished match rows at every call; nothing is
// stored, so a corrected score shows in the next standings.
import { listMatches, matchStatus, type Match } from "../../core/db/matches";
import type { Tournament } from "../../core/db/tournaments";
import type { TournamentFormat } from "./format";
import type { SeedTeam } from "./store";

export type StandingStatus = "active" | "qualified" | "eliminated";

export interface Standing {
  teamId: string;
  name: string;
  wins: number;
  losses: number;
  /** Swiss only: the opponents' current wins, one term per meeting. */
  buchholz: number;
  /** One entry per counted meeting; a team met twice stands twice. */
  opponents: string[];
  status: StandingStatus;
}

/** A threshold that nobody reaches in practice, for a Swiss stage that sets none. */
const NO_THRESHOLD = 99;

type Counted = Pick<Match, "teamAId" | "teamBId" | "scoreA" | "scoreB" | "format" | "startedAt">;

function blank(teamId: string, name: string): Standing {
  return { teamId, name, wins: 0, losses: 0, buchholz: 0, opponents: [], status: "active" };
}

function rowsFor(teams: readonly SeedTeam[]): Map<string, Standing> {
  const rows = new Map<string, Standing>();
  for (const t of teams) if (!rows.has(t.id)) rows.set(t.id, blank(t.id, t.name));
  return rows;
}

/**
 * Counts one match into `rows` when it is finished. A bye (the same team on both sides) is one win
 * and nothing else. `addMissing` gives a team without a row one, named by its id; otherwise that
 * side is skipped and the other still counts.
 */
function count(rows: Map<string, Standing>, m: Counted, addMissing: boolean): void {
  if (matchStatus(m) !== "completed") return;
  const row = (id: string) => {
    if (!rows.has(id) && addMissing) rows.set(id, blank(id, id));
    return rows.get(id);
  };
  if (m.teamAId === m.teamBId) {
    const bye = row(m.teamAId);
    if (bye) bye.wins++;
    return;
  }
  const [winner, loser] = m.scoreA > m.scoreB ? [m.teamAId, m.teamBId] : [m.teamBId, m.teamAId];
  const w = row(winner);
  const l = row(loser);
  if (w) {
    w.wins++;
    w.opponents.push(loser);
  }
  if (l) {
    l.losses++;
    l.opponents.push(winner);
  }
}

const byRecord = (a: Standing, b: Standing) => b.wins - a.wins || a.losses - b.losses;
const byName = (a: Standing, b: Standing) => a.name.localeCompare(b.name);

function sorted(rows: Map<string, Standing>, compare: (a: Standing, b: Standing) => number): Standing[] {
  return [...rows.values()].sort(compare);
}

function stageOf(tournament: Pick<Tournament, "format">, stageIndex: number) {
  return (tournament.format as TournamentFormat | null)?.stages?.[stageIndex];
}

function stageMatches(all: Match[], tournament: Pick<Tournament, "id">, stageIndex: number): Match[] {
  return all.filter((m) => m.tournamentId === tournament.id && m.stageId === stageIndex);
}

/** Swiss standings computed from the given rows: record, Buchholz and qualified/eliminated status. */
export function computeSwissStandings(
  tournament: Pick<Tournament, "id" | "format">,
  stageIndex: number,
  seed: readonly SeedTeam[],
  matches: Match[],
): Standing[] {
  const stage = stageOf(tournament, stageIndex);
  if (!stage) return [];
  const toQualify = stage.winsToQualify ?? NO_THRESHOLD;
  const toEliminate = stage.lossesToEliminate ?? NO_THRESHOLD;
  const rows = rowsFor(seed);
  for (const m of stageMatches(matches, tournament, stageIndex)) count(rows, m, false);
  for (const row of rows.values()) {
    row.buchholz = row.opponents.reduce((sum, id) => sum + (rows.get(id)?.wins ?? 0), 0);
    row.status = row.wins >= toQualify ? "qualified" : row.losses >= toEliminate ? "eliminated" : "active";
  }
  return sorted(rows, (a, b) => byRecord(a, b) || b.buchholz - a.buchholz || byName(a, b));
}

export async function swissStandings(
  tournament: Pick<Tournament, "id" | "format">,
  stageIndex: number,
  seed: readonly SeedTeam[],
): Promise<Standing[]> {
  if (!stageOf(tournament, stageIndex)) return [];
  return computeSwissStandings(tournament, stageIndex, seed, await listMatches());
}

/**
 * Standings of any stage computed from the given rows: Swiss ones as above, every other a plain
 * win/loss table in which a team met in a finished match but missing from the seed list gets a
 * row named by its id.
 */
export function computeStageStandings(
  tournament: Pick<Tournament, "id" | "format">,
  stageIndex: number,
  seed: readonly SeedTeam[],
  matches: Match[],
): Standing[] {
  const stage = stageOf(tournament, stageIndex);
  if (!stage) return [];
  if (stage.kind === "swiss") return computeSwissStandings(tournament, stageIndex, seed, matches);
  const rows = rowsFor(seed);
  for (const m of stageMatches(matches, tournament, stageIndex)) count(rows, m, true);
  return sorted(rows, (a, b) => byRecord(a, b) || byName(a, b));
}

/** Standings of any stage over the rows as stored now. */
export async function stageStandings(
  tournament: Pick<Tournament, "id" | "format">,
  stageIndex: number,
  seed: readonly SeedTeam[],
): Promise<Standing[]> {
  if (!stageOf(tournament, stageIndex)) return [];
  return computeStageStandings(tournament, stageIndex, seed, await listMatches());
}

/** The win/loss table of one group, over the matches the caller passes and only the given teams. */
export function groupStandings(matches: readonly Counted[], teams: readonly SeedTeam[]): Standing[] {
  const rows = rowsFor(teams);
  for (const m of matches) count(rows, m, false);
  return sorted(rows, (a, b) => byRecord(a, b) || byName(a, b));
}

/** Whether every match of one round of a stage is finished; a round without matches is not. */
export function isRoundComplete(
  matches: readonly (Counted & Pick<Match, "stageId" | "roundId">)[],
  stageIndex: number,
  roundIndex: number,
): boolean {
  const round = matches.filter((m) => m.stageId === stageIndex && m.roundId === roundIndex);
  return round.length > 0 && round.every((m) => matchStatus(m) === "completed");
}
