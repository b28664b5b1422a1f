// The event-data lists through the query cache. Each screen re-reads its lists whenever it is
// shown (what the cache holds shows meanwhile) and after each of its writes.
import { useEffect, useState } from "react";
import { useQuery, type QueryKey } from "@tanstack/react-query";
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

const onShow = { refetchOnMount: "always" as const, staleTime: 0 };

export const usePlayers = () => useQuery({ queryKey: playerKeys.list(), queryFn: listPlayers, ...onShow });
export const useTeams = () => useQuery({ queryKey: teamKeys.list(), queryFn: listTeams, ...onShow });
export const useCoaches = () => useQuery({ queryKey: coachKeys.list(), queryFn: listCoaches, ...onShow });
export const useMatches = () => useQuery({ queryKey: matchKeys.list(), queryFn: listMatches, ...onShow });
export const useTournaments = () => useQuery({ queryKey: tournamentKeys.list(), queryFn: listTournaments, ...onShow });

/**
 * A list for a screen whose first rows enter: what the cache holds is drawn at once and read
 * again `afterMs` later, when the entrance is over, rather than at once, since the answer for a
 * few thousand rows holds the page for a good part of the entrance (about 100 ms for 5,000
 * players). A list the cache does not hold is read at once.
 */
function useListReadAfter<T>(queryKey: QueryKey, queryFn: () => Promise<T>, afterMs: number) {
  const q = useQuery({ queryKey, queryFn, refetchOnMount: false, staleTime: 0 });
  const [cachedWhenShown] = useState(q.data !== undefined);
  const { refetch } = q;
  useEffect(() => {
    if (!cachedWhenShown) return;
    const timer = setTimeout(() => void refetch(), afterMs);
    return () => clearTimeout(timer);
  }, [cachedWhenShown, refetch, afterMs]);
  return q;
}

export const usePlayersReadAfter = (afterMs: number) => useListReadAfter(playerKeys.list(), listPlayers, afterMs);
export const useTeamsReadAfter = (afterMs: number) => useListReadAfter(teamKeys.list(), listTeams, afterMs);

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
