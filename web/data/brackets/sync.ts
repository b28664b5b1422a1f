// Keeping the stored structure and the match rows in step: a finished mirrored match is reported
// to the generator, and the teams it moves on are written into the rows of the matches they reach.
// Also the two ways teams are put into rows by hand.
import { createMatch, listMatches, updateMatch, type Match, type MatchPatch } from "../../core/db/matches";
import { updateTournament, type Tournament } from "../../core/db/tournaments";
import { WINS_TO_WIN } from "../../core/db/vetos";
import { toMatchFormat } from "./format";
import { stagesOf } from "./generation";
import { byePatch, stageRow } from "./rows";
import { openBracketStore, type BracketData, type BracketRecord } from "./store";

type Slot = { id: number | null; score?: number; result?: string } | null;
const slotId = (s: unknown) => (s as Slot)?.id ?? null;
const hasBye = (m: BracketRecord) => m.opponent1 === null || m.opponent2 === null;

/** Why a result was refused; the writer shows it where the result was entered. */
export type RefusalReason = "laterStarted" | "twoWinners" | "notReady";

const REFUSAL_TEXT: Record<RefusalReason, string> = {
  laterStarted: "This result can no longer change: a match it sent a team to has already started.",
  twoWinners: "Both teams cannot win the series.",
  notReady: "This match is still waiting for a team in the bracket.",
};

export class BracketRefusal extends Error {
  constructor(readonly reason: RefusalReason) {
    super(REFUSAL_TEXT[reason]);
    this.name = "BracketRefusal";
  }
}

/** Whether the stored structure is the one built for stage `stageIndex`. */
export function structureBelongsTo(bracket: BracketData | null | undefined, stageIndex: number): boolean {
  const stage = bracket?.stage?.[0];
  return stage !== undefined && stage.name === `Stage ${stageIndex + 1}`;
}

/** The side a structure match records as the winner, or null while it records none. */
function recordedWinner(m: BracketRecord): "a" | "b" | null {
  if ((m.opponent1 as Slot)?.result === "win") return "a";
  if ((m.opponent2 as Slot)?.result === "win") return "b";
  return null;
}

const started = (r: Pick<Match, "scoreA" | "scoreB" | "startedAt">) =>
  r.scoreA + r.scoreB > 0 || (r.startedAt !== null && r.startedAt !== 0);

/** What one result changes: patches of the rows it moves teams into, and the structure to store. */
export interface ResultPlan {
  rows: { id: string; patch: MatchPatch }[];
  bracket: BracketData | null;
}

const NOTHING: ResultPlan = { rows: [], bracket: null };

/**
 * Works out what a row's result (`row`, with its new scores) does to the stored structure and to
 * the rows of the matches it feeds, writing nothing. A first result moves the winner (and an
 * upper-bracket loser) on; a changed result moves the new teams on in place of the old ones, and
 * a result taken back takes back what it had sent on, through byes too. Refused with a
 * `BracketRefusal` when a team that would be taken out of a later match has already started it.
 * Rows that mirror nothing stored and rows of round-robin and Swiss stages change nothing.
 */
export async function planBracketResult(
  tournament: Pick<Tournament, "id" | "format" | "bracket">,
  row: Match,
  rows: readonly Match[],
): Promise<ResultPlan> {
  if (row.bracketMatchId == null || !row.teamAId || !row.teamBId || row.extra === "BYE") return NOTHING;
  const stageIndex = row.stageId ?? 0;
  const stage = stagesOf(tournament)?.[stageIndex];
  if (!stage || stage.kind === "swiss" || stage.kind === "round_robin") return NOTHING;
  const wins = (WINS_TO_WIN as Record<string, number | undefined>)[row.format];
  if (wins === undefined) return NOTHING;
  const aWon = row.scoreA >= wins;
  const bWon = row.scoreB >= wins;
  if (aWon && bWon) throw new BracketRefusal("twoWinners");
  const outcome = aWon ? "a" : bWon ? "b" : null;

  const stored = tournament.bracket as BracketData | null;
  if (!stored || !structureBelongsTo(stored, stageIndex)) return NOTHING;
  const before = new Map<unknown, BracketRecord>();
  for (const m of stored.match ?? []) before.set(m.id, m);
  const reported = before.get(row.bracketMatchId);
  if (!reported || hasBye(reported)) return NOTHING;
  const recorded = recordedWinner(reported);
  if (outcome === null && recorded === null) return NOTHING;
  const p1 = slotId(reported.opponent1);
  const p2 = slotId(reported.opponent2);
  if (p1 === null || p2 === null) throw new BracketRefusal("notReady");
  if (
    outcome === recorded &&
    (reported.opponent1 as Slot)?.score === row.scoreA &&
    (reported.opponent2 as Slot)?.score === row.scoreB
  ) {
    return NOTHING;
  }

  const { manager, storage } = openBracketStore(stored);
  const side = (won: boolean, score: number) =>
    outcome === null ? { score } : { score, result: won ? ("win" as const) : ("loss" as const) };
  const report = { id: row.bracketMatchId, opponent1: side(aWon, row.scoreA), opponent2: side(bWon, row.scoreB) };
  if (recorded === null) await manager.reportMatchResult(report as Parameters<typeof manager.reportMatchResult>[0]);
  else await manager.correctMatchResult(report);

  const teamOf = new Map<number, string>([
    [p1, row.teamAId],
    [p2, row.teamBId],
  ]);
  const own = rows.filter(
    (m) => m.tournamentId === tournament.id && (m.stageId ?? 0) === stageIndex && m.bracketMatchId != null,
  );
  const dump = storage.dump();
  const patches: ResultPlan["rows"] = [];
  for (const m of dump.match) {
    if (m.id === row.bracketMatchId) continue;
    const old = before.get(m.id);
    const a = slotId(m.opponent1);
    const b = slotId(m.opponent2);
    const oldA = slotId(old?.opponent1);
    const oldB = slotId(old?.opponent2);
    if (a === oldA && b === oldB) continue;
    const mirror = own.find((r) => r.bracketMatchId === m.id);
    // A team already placed into a match that has begun cannot be taken out of it again.
    const replaced = (oldA !== null && a !== oldA) || (oldB !== null && b !== oldB);
    if (replaced && !hasBye(m) && ((mirror && started(mirror)) || (old && recordedWinner(old) !== null))) {
      throw new BracketRefusal("laterStarted");
    }
    if (!mirror) continue;
    if (hasBye(m)) {
      const team = [a, b].map((id) => (id === null ? undefined : teamOf.get(id))).find((t) => t !== undefined);
      const byeWins = (WINS_TO_WIN as Record<string, number | undefined>)[mirror.format] ?? 1;
      patches.push({ id: mirror.id, patch: team ? byePatch(team, byeWins) : byePatch("", 0) });
      continue;
    }
    const patch: MatchPatch = {};
    if (a !== oldA) patch.teamAId = a === null ? "" : (teamOf.get(a) ?? mirror.teamAId);
    if (b !== oldB) patch.teamBId = b === null ? "" : (teamOf.get(b) ?? mirror.teamBId);
    patches.push({ id: mirror.id, patch });
  }

  const bracket: BracketData = { ...dump };
  if (stored._swissSeed !== undefined) bracket._swissSeed = stored._swissSeed;
  return { rows: patches, bracket };
}

/** Writes what a plan changes: the following rows first, the structure last. */
export async function applyBracketResult(tournamentId: string, plan: ResultPlan): Promise<void> {
  for (const { id, patch } of plan.rows) await updateMatch(id, patch);
  if (plan.bracket) await updateTournament(tournamentId, { bracket: plan.bracket });
}

/**
 * Brings the stored structure and the following rows in step with a row's result as it stands.
 * `tournament` must carry the bracket as stored; refusals are thrown as `BracketRefusal`.
 */
export async function syncBracketResult(
  tournament: Pick<Tournament, "id" | "format" | "bracket">,
  row: Match,
): Promise<void> {
  const plan = await planBracketResult(tournament, row, await listMatches());
  await applyBracketResult(tournament.id, plan);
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
  const first = empty[0];
  if (first) {
    await updateMatch(first.id, { teamAId, teamBId });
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
