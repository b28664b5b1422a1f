// What the bracket dialog shows: queries of the cache over the tables' keys, read when the dialog
// opens, after each of its writes (which invalidate what they change) and every two seconds while
// it is open, for what was written elsewhere (a result from a hotkey or another window). It reads
// its own tournament's record and rows (the table's lists narrowed to it in the database, so a
// tick reads, parses and compares no other tournament's) and the teams. The cache shares every
// record that did not change with what it held, so an idle read redraws nothing and a score
// redraws only what shows it; the standings of every stage are computed from the tournament's one
// match list, and a stage's standings that came out as before keep their identity.
import { useLayoutEffect, useMemo, useRef } from "react";
import { notifyManager, useQuery } from "@tanstack/react-query";
import { listTournamentMatches, type Match } from "../../core/db/matches";
import { listTeams, type Team } from "../../core/db/teams";
import { getTournament, type Tournament } from "../../core/db/tournaments";
import { queryClient } from "../../core/query/queryClient";
import { matchKeys, shareRows, teamKeys, tournamentKeys } from "../../core/query/tables";
import { computeStageStandings, type Standing } from "../brackets/standings";
import type { TournamentFormat } from "../brackets/format";
import { useImageUrls } from "../widgets/imageUrls";
import { passingMark } from "../../core/userTiming";
import { seedList } from "./bracket.rules";

export const RELOAD_MS = 2000;

export interface BracketView {
  tournament: Tournament;
  teams: Team[];
  /** The tournament's matches, in the order the table gives them. */
  matches: Match[];
  standings: Map<number, Standing[]>;
  logoUrls: Map<string, string>;
}

/** `next` with every stage's standings equal to the last ones kept as they were; `last` itself when none changed. */
export function keptStandings(last: Map<number, Standing[]>, next: Map<number, Standing[]>): Map<number, Standing[]> {
  const out = new Map<number, Standing[]>();
  let changed = last.size !== next.size;
  for (const [stage, rows] of next) {
    const held = last.get(stage);
    const same = held !== undefined && JSON.stringify(held) === JSON.stringify(rows);
    if (!same) changed = true;
    out.set(stage, same ? held : rows);
  }
  return changed ? out : last;
}

/** The standings of every stage from one match list; empty without a format or a seed list. */
export function allStandings(
  tournament: Tournament,
  teams: readonly Team[],
  matches: Match[],
): Map<number, Standing[]> {
  const out = new Map<number, Standing[]>();
  const stages = (tournament.format as TournamentFormat | null)?.stages ?? [];
  if (stages.length === 0) return out;
  const seed = seedList(tournament, teams);
  if (seed.length === 0) return out;
  stages.forEach((_, i) => {
    try {
      out.set(i, computeStageStandings(tournament, i, seed, matches));
    } catch {
      // A stage whose standings cannot be computed has none.
    }
  });
  return out;
}

const teamLogo = (t: Team) => t.logo;
const NO_TEAMS: Team[] = [];
const NO_MATCHES: Match[] = [];

// User Timing marks of the dialog's reads of the matches (its start, the rows arrived, the rows
// shared with what the cache held), here and in `resultsChanged`; the dialog marks each drawing of
// a new view. The benchmark reads them.
async function readMatchesMarked(tournamentId: string): Promise<Match[]> {
  passingMark("bracket-reload");
  const rows = await listTournamentMatches(tournamentId);
  passingMark("bracket-read");
  return rows;
}

/** The dialog's keys: its tournament's record and its tournament's rows. */
export const dialogKeys = (tournamentId: string) => ({
  tournament: tournamentKeys.detail(tournamentId),
  matches: matchKeys.list({ tournamentId }),
});

function shareMarked(prev: unknown, next: unknown): unknown {
  const shared = shareRows(prev, next);
  passingMark("bracket-view");
  return shared;
}

/**
 * After a result was written: the tournament's rows and its bracket (no team changed) are read
 * again side by side and handed to the cache together, so what shows them is drawn once. A read
 * of the rows that left before the write is dropped. The whole lists of the two tables are marked
 * stale for whoever shows them next.
 */
export async function resultsChanged(tournamentId: string): Promise<void> {
  const keys = dialogKeys(tournamentId);
  await queryClient.cancelQueries({ queryKey: keys.matches, exact: true });
  passingMark("bracket-reload");
  const [tournament, matches] = await Promise.all([getTournament(tournamentId), listTournamentMatches(tournamentId)]);
  passingMark("bracket-read");
  notifyManager.batch(() => {
    queryClient.setQueryData(keys.tournament, tournament);
    queryClient.setQueryData(keys.matches, matches);
  });
  for (const queryKey of [tournamentKeys.list(), matchKeys.list()])
    void queryClient.invalidateQueries({ queryKey, exact: true, refetchType: "none" });
}

/**
 * After an operation: every table the dialog shows is read again, and a read that fails fails
 * the operation, which says so in the dialog.
 */
function readAgain(): Promise<void> {
  return Promise.all(
    [tournamentKeys.all, teamKeys.all, matchKeys.all].map((queryKey) =>
      queryClient.invalidateQueries({ queryKey }, { throwOnError: true }),
    ),
  ).then(() => undefined);
}

// Read every two seconds while the dialog is open, whether or not its window is in view.
const whileOpen = {
  refetchOnMount: "always" as const,
  staleTime: 0,
  refetchInterval: RELOAD_MS,
  refetchIntervalInBackground: true,
};

/**
 * The dialog's data, through the cache: `reload` has every table it shows read again (and waits
 * for it). A read that fails keeps what was shown; `reload` hands the failure to its caller.
 */
export function useBracketData(opened: Tournament): { view: BracketView; reload: () => Promise<void> } {
  const id = opened.id;
  const keys = useMemo(() => dialogKeys(id), [id]);
  const tournament = useQuery({
    queryKey: keys.tournament,
    // A tournament deleted while its dialog is open stays shown as it was last read.
    queryFn: async () => (await getTournament(id)) ?? queryClient.getQueryData<Tournament>(keys.tournament) ?? null,
    structuralSharing: shareRows,
    ...whileOpen,
  }).data;
  const teams =
    useQuery({ queryKey: teamKeys.list(), queryFn: listTeams, structuralSharing: shareRows, ...whileOpen }).data ??
    NO_TEAMS;
  const matches =
    useQuery({
      queryKey: keys.matches,
      queryFn: () => readMatchesMarked(id),
      structuralSharing: shareMarked,
      ...whileOpen,
    }).data ?? NO_MATCHES;
  const shown = tournament ?? opened;
  const logoUrls = useImageUrls(teams, teamLogo);

  // A stage whose standings did not change keeps them, so its view is not drawn again for them.
  const last = useRef(new Map<number, Standing[]>());
  const standings = useMemo(
    () => keptStandings(last.current, allStandings(shown, teams, matches)),
    [shown, teams, matches],
  );
  useLayoutEffect(() => {
    last.current = standings;
  }, [standings]);

  const view = useMemo(
    () => ({ tournament: shown, teams, matches, standings, logoUrls }),
    [shown, teams, matches, standings, logoUrls],
  );
  return { view, reload: readAgain };
}
