// Keeping the stored structure and the match rows in step: a finished mirrored match is reported
// to the generator, and the teams it moves on are written into the rows of the matches they reach.
// Also the two ways teams are put into rows by hand.
import {
  createMatch,
  listMatches,
  updateMatch,
  updateMatchStatement,
  type Match,
  type MatchPatch,
} from "../../core/db/matches";
import { updateTournamentStatement, type Tournament } from "../../core/db/tournaments";
import { writeAll } from "../../core/db/rows";
import type { Statement } from "../../core/native/sql";
import { WINS_TO_WIN } from "../../core/db/vetos";
import { toMatchFormat } from "./format";
import { stagesOf } from "./generation";
import { byePatch, stageRow } from "./rows";
import { openBracketStore } from "./generator";
import { stageStructure, withStageStructure, type BracketRecord, type StoredBracket } from "./store";

type Slot = { id: number | null; score?: number; result?: string } | null;
const slotId = (s: unknown) => (s as Slot)?.id ?? null;
const hasBye = (m: BracketRecord) => m.opponent1 === null || m.opponent2 === null;

/** Why a result or team change was refused; the writer shows it where it was entered. */
export type RefusalReason = "laterStarted" | "nextStageStarted" | "twoWinners" | "notReady" | "teamTwice";

const REFUSAL_TEXT: Record<RefusalReason, string> = {
  laterStarted: "This result can no longer change: a match it sent a team to has already started.",
  nextStageStarted:
    "This result can no longer change: the next stage, which this stage's standings filled, has started.",
  twoWinners: "Both teams cannot win the series.",
  notReady: "This match is still waiting for a team in the bracket.",
  teamTwice: "This team already plays another match of this round.",
};

/** The row a refusal is about, when it names one: the later match that started, the other match of the team. */
export type RefusedRow = Pick<Match, "id" | "teamAId" | "teamBId" | "stageId" | "groupId" | "roundId" | "matchNumber">;

export class BracketRefusal extends Error {
  constructor(
    readonly reason: RefusalReason,
    readonly other: RefusedRow | null = null,
  ) {
    super(REFUSAL_TEXT[reason]);
    this.name = "BracketRefusal";
  }
}

/** The side a structure match records as the winner, or null while it records none. */
function recordedWinner(m: BracketRecord): "a" | "b" | null {
  if ((m.opponent1 as Slot)?.result === "win") return "a";
  if ((m.opponent2 as Slot)?.result === "win") return "b";
  return null;
}

const started = (r: Pick<Match, "scoreA" | "scoreB" | "startedAt">) =>
  r.scoreA + r.scoreB > 0 || (r.startedAt !== null && r.startedAt !== 0);

/** The first row of stage `stageIndex` that has begun, by round and match number, or null. */
function firstStarted(rows: readonly Match[], tournamentId: string, stageIndex: number): Match | null {
  const begun = rows
    .filter((m) => m.tournamentId === tournamentId && m.stageId === stageIndex && m.extra !== "BYE" && started(m))
    .sort((a, b) => (a.roundId ?? 0) - (b.roundId ?? 0) || (a.matchNumber ?? 0) - (b.matchNumber ?? 0));
  return begun[0] ?? null;
}

/** What one result changes: patches of the rows it moves teams into, and the structure to store. */
export interface ResultPlan {
  rows: { id: string; patch: MatchPatch }[];
  bracket: StoredBracket | null;
}

const NOTHING: ResultPlan = { rows: [], bracket: null };

/** The row with its two sides exchanged: teams, scores and the series' map wins. */
function reversed(row: Match): Match {
  return { ...row, teamAId: row.teamBId, teamBId: row.teamAId, scoreA: row.scoreB, scoreB: row.scoreA };
}

/** Whether `row` is `before` with its two teams exchanged. */
function isReversal(before: Pick<Match, "teamAId" | "teamBId">, row: Pick<Match, "teamAId" | "teamBId">): boolean {
  return before.teamAId !== before.teamBId && row.teamAId === before.teamBId && row.teamBId === before.teamAId;
}

/** A team put into a row that already plays another row of the same round of the stage. */
function playsTwice(row: Match, before: Match, rows: readonly Match[]): Match | null {
  for (const team of [row.teamAId, row.teamBId]) {
    if (!team || team === before.teamAId || team === before.teamBId) continue;
    const other = rows.find(
      (m) =>
        m.id !== row.id &&
        m.tournamentId === row.tournamentId &&
        m.stageId === row.stageId &&
        (m.groupId ?? 0) === (row.groupId ?? 0) &&
        m.roundId === row.roundId &&
        (m.teamAId === team || m.teamBId === team),
    );
    if (other) return other;
  }
  return null;
}

/**
 * Works out what a row's result and teams (`row`, as it is to be written) do to the stored
 * structure and to the rows of the matches it feeds, writing nothing. A first result moves the
 * winner (and an upper-bracket loser) on; a changed result moves the new teams on in place of the
 * old ones, and a result taken back takes back what it had sent on, through byes too. With
 * `before`, the row as stored: exchanged teams are the same match read the other way round, and
 * a team put in place of another takes its place in the later matches the old one had reached.
 * Refused with a `BracketRefusal` when a team that would be taken out of a later match has
 * already started it, or a team put in already plays in the round. Rows that mirror nothing
 * stored and rows of round-robin and Swiss stages change nothing.
 */
export async function planBracketResult(
  tournament: Pick<Tournament, "id" | "format" | "bracket">,
  written: Match,
  rows: readonly Match[],
  before?: Match,
): Promise<ResultPlan> {
  if (written.extra === "BYE" || (written.stageId == null && written.bracketMatchId == null)) return NOTHING;
  const stageIndex = written.stageId ?? 0;
  const stage = stagesOf(tournament)?.[stageIndex];
  if (!stage) return NOTHING;
  const wins = (WINS_TO_WIN as Record<string, number | undefined>)[written.format];
  if (wins !== undefined && written.scoreA >= wins && written.scoreB >= wins) throw new BracketRefusal("twoWinners");
  if (stage.kind === "swiss" || stage.kind === "round_robin") {
    // The next stage was filled from this stage's standings: once it has begun, a result here
    // that would change them is refused rather than leave the next stage on the old ones.
    const changed =
      before !== undefined &&
      (["teamAId", "teamBId", "scoreA", "scoreB"] as const).some((k) => written[k] !== before[k]);
    const begun = changed ? firstStarted(rows, tournament.id, stageIndex + 1) : null;
    if (begun) throw new BracketRefusal("nextStageStarted", begun);
    return NOTHING;
  }
  if (written.bracketMatchId == null) return NOTHING;
  const twice = before ? playsTwice(written, before, rows) : null;
  if (twice) throw new BracketRefusal("teamTwice", twice);
  if (!written.teamAId || !written.teamBId) return NOTHING;
  if (wins === undefined) return NOTHING;
  const stored = stageStructure(tournament.bracket, stageIndex);
  if (!stored) return NOTHING;
  const prior = new Map<unknown, BracketRecord>();
  for (const m of stored.match ?? []) prior.set(m.id, m);
  const reported = prior.get(written.bracketMatchId);
  if (!reported || hasBye(reported)) return NOTHING;
  const p1 = slotId(reported.opponent1);
  const p2 = slotId(reported.opponent2);
  // The structure's first opponent is a team it knows, else the stored row's first team: a row
  // whose teams were exchanged is read back the structure's way round.
  const known = stored._teams ?? {};
  const t1 = p1 === null ? undefined : known[String(p1)];
  const t2 = p2 === null ? undefined : known[String(p2)];
  const flip =
    t1 !== undefined && t2 !== undefined
      ? t1 !== t2 && written.teamAId === t2 && written.teamBId === t1
      : before !== undefined && isReversal(before, written);
  const matchId = written.bracketMatchId;
  const row = flip ? reversed(written) : written;
  const aWon = row.scoreA >= wins;
  const bWon = row.scoreB >= wins;
  const outcome = aWon ? "a" : bWon ? "b" : null;
  const recorded = recordedWinner(reported);
  if (outcome === null && recorded === null) return NOTHING;
  if (p1 === null || p2 === null) throw new BracketRefusal("notReady");
  // A team put in place of the one the structure (or the stored row) had there.
  const wasA = t1 ?? before?.teamAId;
  const wasB = t2 ?? before?.teamBId;
  const renamed = (wasA !== undefined && wasA !== row.teamAId) || (wasB !== undefined && wasB !== row.teamBId);
  const sameResult =
    outcome === recorded &&
    (reported.opponent1 as Slot)?.score === row.scoreA &&
    (reported.opponent2 as Slot)?.score === row.scoreB;
  if (sameResult && !renamed) return NOTHING;

  const { manager, storage } = openBracketStore(stored);
  if (!sameResult) {
    const side = (won: boolean, score: number) =>
      outcome === null ? { score } : { score, result: won ? ("win" as const) : ("loss" as const) };
    const report = { id: matchId, opponent1: side(aWon, row.scoreA), opponent2: side(bWon, row.scoreB) };
    if (recorded === null) await manager.reportMatchResult(report as Parameters<typeof manager.reportMatchResult>[0]);
    else await manager.correctMatchResult(report);
  }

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
    if (m.id === matchId) continue;
    const old = prior.get(m.id);
    const a = slotId(m.opponent1);
    const b = slotId(m.opponent2);
    const oldA = slotId(old?.opponent1);
    const oldB = slotId(old?.opponent2);
    const mirror = own.find((r) => r.bracketMatchId === m.id);
    // A team put in place of another follows it into the later matches the old one had reached.
    const wanted = (id: number | null, current: string | undefined) =>
      id === null ? "" : (teamOf.get(id) ?? current ?? "");
    const moved = a !== oldA || b !== oldB;
    const later = (m.id as number) > matchId;
    const retitled =
      renamed &&
      later &&
      mirror !== undefined &&
      !hasBye(m) &&
      ((a !== null && teamOf.has(a) && mirror.teamAId !== wanted(a, mirror.teamAId)) ||
        (b !== null && teamOf.has(b) && mirror.teamBId !== wanted(b, mirror.teamBId)));
    const byeRetitled =
      renamed &&
      later &&
      mirror !== undefined &&
      hasBye(m) &&
      [a, b].some((id) => id !== null && teamOf.has(id) && mirror.teamAId !== teamOf.get(id));
    if (!moved && !retitled && !byeRetitled) continue;
    // A team already placed into a match that has begun cannot be taken out of it again.
    const replaced = retitled || (oldA !== null && a !== oldA) || (oldB !== null && b !== oldB);
    if (replaced && !hasBye(m) && ((mirror && started(mirror)) || (old && recordedWinner(old) !== null))) {
      throw new BracketRefusal("laterStarted", mirror ?? null);
    }
    if (!mirror) continue;
    if (hasBye(m)) {
      const team = [a, b].map((id) => (id === null ? undefined : teamOf.get(id))).find((t) => t !== undefined);
      const byeWins = (WINS_TO_WIN as Record<string, number | undefined>)[mirror.format] ?? 1;
      patches.push({ id: mirror.id, patch: team ? byePatch(team, byeWins) : byePatch("", 0) });
      continue;
    }
    const patch: MatchPatch = {};
    if (a !== oldA || retitled) patch.teamAId = wanted(a, mirror.teamAId);
    if (b !== oldB || retitled) patch.teamBId = wanted(b, mirror.teamBId);
    patches.push({ id: mirror.id, patch });
  }

  const teams = { ...known, [String(p1)]: row.teamAId, [String(p2)]: row.teamBId };
  return { rows: patches, bracket: withStageStructure(tournament.bracket, stageIndex, { ...dump, _teams: teams }) };
}

/**
 * Writes what a plan changes in one transaction: `first` (the result's own row), the following
 * rows, the structure last. A failure or a crash part-way writes none of it, so no row holds a
 * result that its bracket did not move on.
 */
export async function applyBracketResult(
  tournamentId: string,
  plan: ResultPlan,
  first: readonly (Statement | null)[] = [],
): Promise<void> {
  await writeAll([
    ...first,
    ...plan.rows.map(({ id, patch }) => updateMatchStatement(id, patch)),
    plan.bracket ? updateTournamentStatement(tournamentId, { bracket: plan.bracket }) : null,
  ]);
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
        !m.teamBId &&
        m.extra !== "BYE",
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
