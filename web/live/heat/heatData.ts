// The heat rounds of one map, a query of the cache: the whole map when the view first asks; while
// the map is live, asked again every 2 s for the rounds after the last complete one it holds
// (the whole map every 15th time) and merged into the rounds it holds. A map that finished is
// another query, asked whole once.
import { useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { fetchMapHeat } from "../stats/statsClient";
import { readThroughWatch } from "../panel/sidecarQuery";
import { queryKeys } from "../../core/query/keys";
import { SidecarUnavailableError } from "../../core/sidecarHealth";
import type { HeatRound } from "./heat.types";
import { HEAT_POLL_MS, mergeRounds, pollFrom } from "./heat.rules";

/** What the cache holds of a map: the rounds merged so far and how many reads gave them. */
export interface HeatHeld {
  rounds: HeatRound[];
  polls: number;
}

export const heatKey = (mapId: string, live: boolean) =>
  queryKeys.sidecar.of("heat", `${live ? "live" : "done"}:${mapId}`);

/**
 * One read of the map, merged into what the cache holds. A failed read (but the first) changes
 * nothing shown, and the first shows no rounds; a read the sidecar's watch held back fails, so
 * the same read is asked again and the view keeps waiting.
 */
export async function readHeat(qc: QueryClient, mapId: string, live: boolean): Promise<HeatHeld> {
  const held = qc.getQueryData<HeatHeld>(heatKey(mapId, live));
  const gathered = held?.rounds ?? [];
  const polls = held?.polls ?? 0;
  // A finished map is asked whole each time the view opens.
  const from = live ? pollFrom(gathered, polls) : 1;
  try {
    const answer = await readThroughWatch(() => fetchMapHeat(mapId, from));
    // A map the sidecar does not know (any more) has no rounds.
    return { rounds: answer === null ? [] : mergeRounds(gathered, from, answer), polls: polls + 1 };
  } catch (e) {
    if (e instanceof SidecarUnavailableError) throw e;
    return { rounds: gathered, polls: polls + 1 };
  }
}

/** The merged rounds shown; null until the first answer (or failure) of the map's query. */
export function useHeatRounds(mapId: string, live: boolean): HeatRound[] | null {
  const qc = useQueryClient();
  const q = useQuery({
    queryKey: heatKey(mapId, live),
    queryFn: () => readHeat(qc, mapId, live),
    refetchInterval: live ? HEAT_POLL_MS : false,
    retry: (_, e) => e instanceof SidecarUnavailableError,
    retryDelay: HEAT_POLL_MS,
  });
  return q.data?.rounds ?? null;
}
