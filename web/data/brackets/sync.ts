// Keeping the stored structure and the match rows in step: a finished mirrored match is reported
// to the generator, and the teams it moves on are written into the rows of the matches they reach.
// Also the two ways teams are put into rows by hand.
import { createMatch, listMatches, updateMatch, type Match, type MatchPatch } from "../db/matches";
import { updateTournament, type Tournament } from "../db/tournaments";
import { WINS_TO_WIN } from "../db/vetos";
import { toMatchFormat } from "./format";
import { stagesOf } from "./generation";
import { stageRow } from "./rows";
import { openBracketStore, type BracketData, type BracketRecord } from "./store";

type Slot = { id: number | null } | null;
const slotId = (s: unknown) => (s as Slot)?.id ?? null;

/** Whether the stored structure is the one built for stage `stageIndex`. */
export function structureBelongsTo(bracket: BracketData | null | undefined, stageIndex: number): boolean {
  const stage = bracket?.stage?.[0];
  return stage !== undefined && stage.name === `Stage ${stageIndex + 1}`;
}

/**
 * Reports a finished mirrored row to the generator and moves the teams it sends on into the rows
 * of the following matches. Rows that mirror nothing stored, unfinished rows and rows of
 * round-robin and Swiss stages change nothing. `tournament` must carry the bracket as stored.
 */
export async function syncBracketResult(tournament: Pick<Tournament, "id" | "format" | "bracket">, row: Match): Promise<void> {
  if (row.bracketMatchId == null || !row.teamAId || !row.teamBId) return;
  const stageIndex = row.stageId ?? 0;
  const stage = stagesOf(tournament)?.[stageIndex];
  if (!stage || stage.kind === "swiss" || stage.kind === "round_robin") return;
  const wins = (WINS_TO_WIN as Record<string, number | undefined>)[row.format];
  if (wins === undefined) return;
  const aWon = row.scoreA >= wins;
  const bWon = row.scoreB >= wins;
  if (!aWon && !bWon) return;

  const stored = tournament.bracket as BracketData | null;
  if (!stored || !structureBelongsTo(stored, stageIndex)) return;
  const before = new Map<unknown, BracketRecord>();
  for (const m of stored.match ?? []) before.set(m.id, m);
  const reported = before.get(row.bracketMatchId);
  if (!reported) return;

  const { manager, storage } = openBracketStore(stored);
  const p1 = slotId(reported.opponent1);
  const p2 = slotId(reported.opponent2);
  await manager.reportMatchResult({
    id: row.bracketMatchId,
    opponent1: { score: row.scoreA, result: aWon ? "win" : "loss" },
    opponent2: { score: row.scoreB, result: bWon ? "win" : "loss" },
  });

  const teamOf = new Map<number, string>();
  const [winner, loser] = aWon ? [p1, p2] : [p2, p1];
  const [winnerTeam, loserTeam] = aWon ? [row.teamAId, row.teamBId] : [row.teamBId, row.teamAId];
  if (winner !== null) teamOf.set(winner, winnerTeam);
  if (loser !== null) teamOf.set(loser, loserTeam);

  const rows = (await listMatches()).filter(
    (m) => m.tournamentId === tournament.id && (m.stageId ?? 0) === stageIndex && m.bracketMatchId != null,
  );
  const dump = storage.dump();
  for (const m of dump.match) {
    if (m.id === row.bracketMatchId) continue;
    const old = before.get(m.id);
    const patch: MatchPatch = {};
    const a = slotId(m.opponent1);
    const b = slotId(m.opponent2);
    if (a !== slotId(old?.opponent1) && a !== null && teamOf.has(a)) patch.teamAId = teamOf.get(a);
    if (b !== slotId(old?.opponent2) && b !== null && teamOf.has(b)) patch.teamBId = teamOf.get(b);
    if (Object.keys(patch).length === 0) continue;
    const mirror = rows.find((r) => r.bracketMatchId === m.id);
    if (mirror) await updateMatch(mirror.id, patch);
  }

  const bracket: BracketData = { ...dump };
  if (stored._swissSeed !== undefined) bracket._swissSeed = stored._swissSeed;
  await updateTournament(tournament.id, { bracket });
}

/**
 * Puts two teams into the first row of a round (and group) that has neither team yet, in match
 * number order; appends a row when there is none.
 */
export async function placeMatchTeams(
  tournament: Pick<Tournament, "id" | "format">,
  stageIndex: number,
  roundIndex: number,
  teamAId: string,
  teamBId: string,
  groupIndex = 0,
): Promise<void> {
  const empty = (await listMatches())
    .filter(
      (m) =>
        m.tournamentId === tournament.id &&
        m.stageId === stageIndex &&
        m.roundId === roundIndex &&
        (m.groupId ?? 0) === groupIndex &&
        !m.teamAId &&
        !m.teamBId,
    )
    .sort((a, b) => (a.matchNumber ?? 0) - (b.matchNumber ?? 0));
  if (empty.length > 0) {
    await updateMatch(empty[0].id, { teamAId, teamBId });
    return;
  }
  await addStageMatch(tournament, stageIndex, roundIndex, teamAId, teamBId);
}

/** Appends a row with two teams to a round of a stage, numbered after the round's last row. */
export async function addStageMatch(
  tournament: Pick<Tournament, "id" | "format">,
  stageIndex: number,
  roundIndex: number,
  teamAId: string,
  teamBId: string,
): Promise<void> {
  const stage = stagesOf(tournament)?.[stageIndex];
  if (!stage) throw new Error("Stage not found");
  let highest = -1;
  for (const m of await listMatches()) {
    if (m.tournamentId === tournament.id && m.stageId === stageIndex && m.roundId === roundIndex) {
      highest = Math.max(highest, m.matchNumber ?? -1);
    }
  }
  await createMatch(
    stageRow({
      tournamentId: tournament.id,
      teamAId,
      teamBId,
      format: toMatchFormat(stage.bo),
      stageId: stageIndex,
      groupId: 0,
      roundId: roundIndex,
      matchNumber: highest + 1,
      bracketMatchId: null,
    }),
  );
}
