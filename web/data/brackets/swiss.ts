// Pairing of one Swiss round from the current standings: the first round by seed, later rounds
// within record groups by Buchholz, avoiding rematches where the group allows; a team left over
// gets a bye, which is written as a finished match against itself.
import { createMatches, listMatches } from "../../core/db/matches";
import type { Tournament } from "../../core/db/tournaments";
import { WINS_TO_WIN } from "../../core/db/vetos";
import { toMatchFormat, type TournamentFormat } from "./format";
import { stageRow } from "./rows";
import { computeSwissStandings, type Standing } from "./standings";
import type { SeedTeam } from "./store";
import { Failure } from "../../core/failures";

/** Team A against team B, or team A alone for a bye. */
export interface SwissPair {
  teamA: string;
  teamB: string | null;
}

function firstRound(active: Standing[], seed: readonly SeedTeam[]): SwissPair[] {
  const place = new Map<string, number>();
  seed.forEach((t, i) => {
    if (!place.has(t.id)) place.set(t.id, i);
  });
  const teams = [...active].sort((a, b) => place.get(a.teamId)! - place.get(b.teamId)!).map((s) => s.teamId);
  // The top half meets the bottom half in order; an odd team out, the last, has the bye.
  const half = Math.floor(teams.length / 2);
  const top = teams.slice(0, half);
  const bottom = teams.slice(half, 2 * half);
  const pairs: SwissPair[] = top.map((teamA, i) => ({ teamA, teamB: bottom[i] ?? null }));
  const bye = teams.length % 2 === 1 ? teams.at(-1) : undefined;
  if (bye !== undefined) pairs.push({ teamA: bye, teamB: null });
  return pairs;
}

function laterRound(active: Standing[]): SwissPair[] {
  const groups = new Map<string, Standing[]>();
  for (const s of active) {
    const key = `${s.wins}-${s.losses}`;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key)!.push(s);
  }
  // Every group holds at least the standing that made it, so [0] is there.
  const ordered = [...groups.values()].sort((a, b) => b[0]!.wins - a[0]!.wins || a[0]!.losses - b[0]!.losses);
  const pairs: SwissPair[] = [];
  let carried: Standing | null = null;
  for (const group of ordered) {
    const list: Standing[] = carried ? [carried, ...group] : [...group];
    list.sort((a, b) => b.buchholz - a.buchholz);
    while (list.length >= 2) {
      const a = list.shift()!;
      let at = list.findIndex((b) => !a.opponents.includes(b.teamId));
      if (at < 0) at = 0;
      const [b] = list.splice(at, 1);
      pairs.push({ teamA: a.teamId, teamB: b?.teamId ?? null });
    }
    carried = list[0] ?? null;
  }
  if (carried) pairs.push({ teamA: carried.teamId, teamB: null });
  return pairs;
}

/** The pairs of a round, in the order their rows are numbered. `active` is in standings order. */
export function pairSwissRound(active: Standing[], seed: readonly SeedTeam[], roundIndex: number): SwissPair[] {
  return roundIndex === 0 ? firstRound(active, seed) : laterRound(active);
}

/**
 * Pairs round `roundIndex` of a Swiss stage and writes its rows. Nothing is written unless the
 * stage is Swiss, a team is still in play and the round has no rows yet.
 */
export async function generateSwissRound(
  tournament: Pick<Tournament, "id" | "format">,
  stageIndex: number,
  seed: readonly SeedTeam[],
  roundIndex: number,
): Promise<void> {
  const stage = (tournament.format as TournamentFormat | null)?.stages?.[stageIndex];
  if (!stage || stage.kind !== "swiss") throw new Error("Stage is not Swiss");
  const matches = await listMatches();
  const active = computeSwissStandings(tournament, stageIndex, seed, matches).filter((s) => s.status === "active");
  if (active.length === 0) throw new Failure("bracket.no_active_teams", "No active teams left for this round");
  if (matches.some((m) => m.tournamentId === tournament.id && m.stageId === stageIndex && m.roundId === roundIndex)) {
    throw new Failure("bracket.round_exists", `Round ${roundIndex + 1} already generated`, {
      round: String(roundIndex + 1),
    });
  }
  const format = toMatchFormat(stage.bo);
  const pairs = pairSwissRound(active, seed, roundIndex);
  const now = Date.now();
  const rows = pairs.map((pair, i) => {
    const row = stageRow({
      tournamentId: tournament.id,
      teamAId: pair.teamA,
      teamBId: pair.teamB ?? pair.teamA,
      format,
      stageId: stageIndex,
      groupId: 0,
      roundId: roundIndex,
      matchNumber: i,
      bracketMatchId: null,
    });
    // A bye is finished from the start: its team has the wins the format needs.
    return pair.teamB === null
      ? { ...row, scoreA: WINS_TO_WIN[format], startedAt: now, endedAt: now, extra: "BYE" }
      : row;
  });
  await createMatches(rows);
}
