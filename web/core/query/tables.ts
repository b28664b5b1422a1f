// The event-data lists through the query cache. Each screen re-reads its lists whenever it is
// shown (what the cache holds shows meanwhile) and after each of its writes.
import { replaceEqualDeep, useQuery } from "@tanstack/react-query";
import { queryKeys } from "./keys";
import { queryClient } from "./queryClient";
import { listCoaches } from "../db/coaches";
import { listMatches } from "../db/matches";
import { listPlayers } from "../db/players";
import { listTeams } from "../db/teams";
import { listTournaments } from "../db/tournaments";

export const playerKeys = queryKeys.area("players");
export const teamKeys = queryKeys.area("teams");
export const coachKeys = queryKeys.area("coaches");
export const matchKeys = queryKeys.area("matches");
export const tournamentKeys = queryKeys.area("tournaments");

function sameRow(a: object, b: object): boolean {
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) {
    const x = (a as Record<string, unknown>)[k];
    const y = (b as Record<string, unknown>)[k];
    if (x === y) continue;
    if (typeof x !== "object" || typeof y !== "object" || x === null || y === null) return false;
    if (JSON.stringify(x) !== JSON.stringify(y)) return false;
  }
  return true;
}

const isRows = (x: unknown): x is { id: unknown }[] =>
  Array.isArray(x) && x.every((r) => typeof r === "object" && r !== null && "id" in r);

/**
 * The cache's sharing for table lists: a fresh list keeps every row equal to one it held (by id,
 * member by member) and is the list it held when no row changed, so a screen redraws only what
 * shows a changed row. Anything but a list of rows is shared as the cache does by default.
 */
export function shareRows(prev: unknown, next: unknown): unknown {
  if (!isRows(prev) || !isRows(next)) return replaceEqualDeep(prev, next);
  const old = new Map(prev.map((r) => [r.id, r]));
  let changed = prev.length !== next.length;
  const out = next.map((r, i) => {
    const o = old.get(r.id);
    if (o && sameRow(o, r)) {
      if (prev[i] !== o) changed = true;
      return o;
    }
    changed = true;
    return r;
  });
  return changed ? out : prev;
}

const onShow = { refetchOnMount: "always" as const, staleTime: 0, structuralSharing: shareRows };

export const usePlayers = () => useQuery({ queryKey: playerKeys.list(), queryFn: listPlayers, ...onShow });
/** A list a screen does not follow while something covers it (`follows` false) catches up once it does again. */
type Follow = { follows?: boolean };

export const useTeams = ({ follows = true }: Follow = {}) =>
  useQuery({ queryKey: teamKeys.list(), queryFn: listTeams, ...onShow, subscribed: follows });
export const useCoaches = () => useQuery({ queryKey: coachKeys.list(), queryFn: listCoaches, ...onShow });
export const useMatches = () => useQuery({ queryKey: matchKeys.list(), queryFn: listMatches, ...onShow });
export const useTournaments = ({ follows = true }: Follow = {}) =>
  useQuery({ queryKey: tournamentKeys.list(), queryFn: listTournaments, ...onShow, subscribed: follows });

/** Reads the players and teams lists into the cache ahead of the players screen's first visit. */
export function prefetchPlayersAndTeams(): Promise<void> {
  return Promise.all([
    queryClient.prefetchQuery({ queryKey: playerKeys.list(), queryFn: listPlayers, staleTime: 30_000 }),
    queryClient.prefetchQuery({ queryKey: teamKeys.list(), queryFn: listTeams, staleTime: 30_000 }),
  ]).then(() => undefined);
}

/** After a write to players, teams or coaches: every list of the three is read again. */
export function rostersChanged(): Promise<void> {
  return Promise.all(
    [playerKeys, teamKeys, coachKeys].map((k) => queryClient.invalidateQueries({ queryKey: k.all })),
  ).then(() => undefined);
}

/** After a write to matches: the matches, their teams and tournaments and the settings are read again. */
export function matchesChanged(): Promise<void> {
  return Promise.all(
    [matchKeys.all, teamKeys.all, tournamentKeys.all, queryKeys.settings.all].map((queryKey) =>
      queryClient.invalidateQueries({ queryKey }),
    ),
  ).then(() => undefined);
}

/** After a write to tournaments or their brackets: the tournaments, teams and matches are read again. */
export function tournamentsChanged(): Promise<void> {
  return Promise.all(
    [tournamentKeys.all, teamKeys.all, matchKeys.all].map((queryKey) => queryClient.invalidateQueries({ queryKey })),
  ).then(() => undefined);
}
