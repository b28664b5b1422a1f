// Operations on one tournament's bracket and rows run one at a time, each on the tournament as
// the one before it left it. Every operation reads the whole structure and writes it back, so two
// that overlapped would lose a result or pair a Swiss round twice.
import { getMatch, type Match } from "../db/matches";
import { listTournaments, type Tournament } from "../db/tournaments";
import { syncBracketResult } from "./sync";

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
