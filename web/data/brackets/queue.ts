// Operations on one tournament's bracket and rows run one at a time, each on the tournament as
// the one before it left it. Every operation reads the whole structure and writes it back, so two
// that overlapped would lose a result or pair a Swiss round twice. Each is a mutation of the page's
// cache in its tournament's scope: the cache runs the mutations of one scope one after another.
import { MutationObserver } from "@tanstack/react-query";
import {
  getMatch,
  listMatches,
  listTournamentMatches,
  updateMatch,
  updateMatchStatement,
  type Match,
  type MatchPatch,
} from "../../core/db/matches";
import { getTournament, listTournaments, type Tournament } from "../../core/db/tournaments";
import { queryClient } from "../../core/query/queryClient";
import { rebuildFromRows, type UnfollowedRow } from "./restore";
import { applyBracketResult, planBracketResult, syncBracketResult } from "./sync";

/** The scope of a tournament's writes: one at a time, in the order they were asked. */
export const tournamentScope = (tournamentId: string) => ({ id: `tournament:${tournamentId}` });

/** A tournament that is no longer stored (deleted while a dialog still showed it). */
export class TournamentGone extends Error {
  constructor() {
    super("Tournament not found");
  }
}

/** The tournament as stored now. */
export async function freshTournament(id: string): Promise<Tournament> {
  const found = await getTournament(id);
  if (!found) throw new TournamentGone();
  return found;
}

/**
 * Runs `op` on the tournament as stored once every earlier operation queued for it has ended
 * (failed ones included). The result or failure is `op`'s.
 */
export function withTournament<T>(tournamentId: string, op: (tournament: Tournament) => Promise<T>): Promise<T> {
  const write = new MutationObserver<T, unknown, void>(queryClient, {
    mutationKey: ["tournaments", "write", tournamentId],
    mutationFn: async () => op(await freshTournament(tournamentId)),
    scope: tournamentScope(tournamentId),
    // Nothing reads a write once it has ended: it leaves the cache then, and the scope's line
    // does not grow with every result of the evening.
    gcTime: 0,
  });
  // The observer lets go of its write once it has ended, so the cache may drop it.
  return write.mutate().finally(() => write.reset());
}

/** Queues the result sync of one row, read afresh with its current scores and teams. */
export function queueBracketSync(tournamentId: string, matchId: string): Promise<void> {
  return withTournament(tournamentId, async (tournament) => {
    const row: Match | null = await getMatch(matchId);
    if (row) await syncBracketResult(tournament, row);
  });
}

/**
 * Writes a change to a match row. A row of a tournament's stage is written in its tournament's
 * queue together with what its result moves in the bracket; a result the bracket
 * refuses (`BracketRefusal`) writes nothing, so the row keeps the result the bracket holds.
 * Every place that enters results writes through here.
 */
export async function saveMatch(id: string, patch: MatchPatch): Promise<void> {
  const current = await getMatch(id);
  if (!current?.tournamentId || (current.stageId == null && current.bracketMatchId == null)) {
    await updateMatch(id, patch);
    return;
  }
  try {
    await withTournament(current.tournamentId, async (tournament) => {
      // The row and its tournament's rows (all a plan looks at) read side by side.
      const [fresh, rows] = await Promise.all([getMatch(id), listTournamentMatches(tournament.id)]);
      if (!fresh) return;
      const plan = await planBracketResult(tournament, { ...fresh, ...patch }, rows, fresh);
      await applyBracketResult(tournament.id, plan, [updateMatchStatement(id, patch)]);
    });
  } catch (e) {
    // The row's tournament is gone: its score is still the operator's, with no bracket to move.
    if (!(e instanceof TournamentGone)) throw e;
    await updateMatch(id, patch);
  }
}

/** A row a backup import wrote that its bracket does not follow, as the import names it. */
export interface UnfollowedImport extends UnfollowedRow {
  row: Match;
}

/**
 * After a backup import replaced rows: rebuilds the structures of every tournament one of
 * `matchIds` belongs to from its rows as they are now, so the brackets follow the results the
 * backup brought whatever they held before. Gives the rows the brackets cannot follow.
 */
export async function syncImportedResults(matchIds: readonly string[]): Promise<UnfollowedImport[]> {
  const ids = new Set(matchIds);
  const tournaments = new Set(
    (await listMatches())
      .filter((m) => ids.has(m.id) && m.tournamentId && m.bracketMatchId != null)
      .map((m) => m.tournamentId!),
  );
  const known = new Set((await listTournaments()).map((t) => t.id));
  const out: UnfollowedImport[] = [];
  for (const id of tournaments) {
    if (!known.has(id)) continue;
    const found = await withTournament(id, async (tournament) => {
      const rows = await listMatches();
      const rebuilt = await rebuildFromRows(tournament, rows);
      await applyBracketResult(tournament.id, { rows: rebuilt.rows, bracket: rebuilt.bracket });
      return rebuilt.unfollowed;
    });
    const rows = new Map((await listMatches()).map((m) => [m.id, m]));
    for (const u of found) {
      const row = rows.get(u.matchId);
      if (row) out.push({ ...u, row });
    }
  }
  return out;
}
