// The event-data lists through the query cache. Each screen re-reads its lists whenever it is
// shown (what the cache holds shows meanwhile) and after each of its writes.
import { useQuery } from "@tanstack/react-query";
import { queryKeys } from "../app/query/keys";
import { queryClient } from "../app/query/queryClient";
import { listCoaches } from "./db/coaches";
import { listPlayers } from "./db/players";
import { listTeams } from "./db/teams";

export const playerKeys = queryKeys.area("players");
export const teamKeys = queryKeys.area("teams");
export const coachKeys = queryKeys.area("coaches");

const onShow = { refetchOnMount: "always" as const, staleTime: 0 };

export const usePlayers = () => useQuery({ queryKey: playerKeys.list(), queryFn: listPlayers, ...onShow });
export const useTeams = () => useQuery({ queryKey: teamKeys.list(), queryFn: listTeams, ...onShow });
export const useCoaches = () => useQuery({ queryKey: coachKeys.list(), queryFn: listCoaches, ...onShow });

/** After a write to players, teams or coaches: every list of the three is read again. */
export function rostersChanged(): Promise<void> {
  return Promise.all(
    [playerKeys, teamKeys, coachKeys].map((k) => queryClient.invalidateQueries({ queryKey: k.all })),
  ).then(() => undefined);
}
