// Operations on one tournament's bracket and rows run one at a time, each on the tournament as
// the one before it left it. Every operation reads the whole structure and writes it back, so two
// that overlapped would lose a result or pair a Swiss round twice.
import { getMatch, listMatches, updateMatch, type Match, type MatchPatch } from "../../core/db/matches";
import { listTournaments, type Tournament } from "../../core/db/tournaments";
import { applyBracketResult, planBracketResult, syncBracketResult } from "./sync";

const tails = new Map<string, Promise<unknown>>();

/** The tournament as stored now. */
export async function freshTournament(id: string): Promise<Tournament> {
  const found = (await listTournaments()).find((t) => t.id === id);
  if (!found) throw new Error("Tournament not found");
  return found;
}

/**
 * Runs `op` on the tournament as stored once every earlier operation queued for it has ended
 * (failed ones included). The result or failure is `op`'s.
 */
export function withTournament<T>(tournamentId: string, op: (tournament: Tournament) => Promise<T>): Promise<T> {
  const previous = tails.get(tournamentId) ?? Promise.resolve();
  const run = previous.catch(() => undefined).then(async () => op(await freshTournament(tournamentId)));
  const tail = run.catch(() => undefined);
  tails.set(tournamentId, tail);
  void tail.then(() => {
    if (tails.get(tournamentId) === tail) tails.delete(tournamentId);
  });
  return run;
}

/** Queues the result sync of one row, read afresh with its current scores and teams. */
export function queueBracketSync(tournamentId: string, matchId: string): Promise<void> {
  return withTournament(tournamentId, async (tournament) => {
    const row: Match | null = await getMatch(matchId);
    if (row) await syncBracketResult(tournament, row);
  });
}

/**
 * Writes a change to a match row. A row that mirrors a bracket match is written in its
 * tournament's queue together with what its result moves in the bracket; a result the bracket
 * refuses (`BracketRefusal`) writes nothing, so the row keeps the result the bracket holds.
 * Every place that enters results writes through here.
 */
export async function saveMatch(id: string, patch: MatchPatch): Promise<void> {
  const current = await getMatch(id);
  if (!current?.tournamentId || current.bracketMatchId == null) {
    await updateMatch(id, patch);
    return;
  }
  await withTournament(current.tournamentId, async (tournament) => {
    const fresh = await getMatch(id);
    if (!fresh) return;
    const plan = await planBracketResult(tournament, { ...fresh, ...patch }, await listMatches());
    await updateMatch(id, patch);
    await applyBracketResult(tournament.id, plan);
  });
}

/**
 * Runs the result sync of rows written by a backup import in bracket match order (a match comes
 * after every match that feeds it), so the brackets follow the results the backup brought. A
 * result its bracket refuses stays as imported.
 */
export async function syncImportedResults(matchIds: readonly string[]): Promise<void> {
  const ids = new Set(matchIds);
  const linked = (await listMatches())
    .filter((m) => ids.has(m.id) && m.tournamentId && m.bracketMatchId != null)
    .sort((a, b) => (a.stageId ?? 0) - (b.stageId ?? 0) || a.bracketMatchId! - b.bracketMatchId!);
  for (const m of linked) await queueBracketSync(m.tournamentId!, m.id).catch(() => undefined);
}
