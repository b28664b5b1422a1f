// What the players screen's first rows need, read while the page is idle.
import type { Player } from "../../core/db/players";
import { playerKeys, prefetchPlayersAndTeams } from "../../core/query/tables";
import { queryClient } from "../../core/query/queryClient";
import { ENTRANCE_LIMIT } from "../../ui/entrance";
import { preloadFlags } from "../widgets/flagPictures";

/** The players and teams lists, then the flag pictures of the rows a first visit draws. */
export async function warmPlayersScreen(): Promise<void> {
  await prefetchPlayersAndTeams();
  const players = queryClient.getQueryData<Player[]>(playerKeys.list()) ?? [];
  // A visit starts with an empty search: its first rows are the list's first, and no window
  // shows more than ENTRANCE_LIMIT of them.
  await preloadFlags(players.slice(0, ENTRANCE_LIMIT).map((p) => p.country));
}
