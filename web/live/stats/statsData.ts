// What the statistics screen reads: the map list every 2 s, and the selected map's figures once
// and then every second while it is live. A failed read keeps what was shown.
import { useRef } from "react";
import { useQuery } from "@tanstack/react-query";
import { queryKeys } from "../../core/query/keys";
import { fetchMapStats, fetchStatsMaps, type MapStats, type Side, type StatsMapEntry } from "./statsClient";
import { LIST_POLL_MS, MAP_POLL_MS } from "./stats.rules";
import { readThroughWatch } from "../panel/sidecarQuery";

const keys = queryKeys.area("stats");

/**
 * The latest map list; null until the first reply. A sidecar that does not answer is no empty
 * list: the screen's sidecar notice says so instead.
 */
export function useStatsMaps(): StatsMapEntry[] | null {
  const q = useQuery({
    queryKey: keys.list(),
    queryFn: () => readThroughWatch(fetchStatsMaps),
    refetchInterval: LIST_POLL_MS,
    retry: false,
    gcTime: 0,
  });
  return q.data ?? null;
}

/**
 * The latest figures of the selected map and side: null after a 404, undefined before any reply.
 * A new map or side keeps the figures shown until its own reply arrives; a change of the live
 * flag asks once more, then polling stops with it.
 */
export function useMapStats(id: string | null, side: Side, live: boolean): MapStats | null | undefined {
  const q = useQuery({
    queryKey: [...keys.all, "map", id, side, live],
    queryFn: () => readThroughWatch(() => fetchMapStats(id!, side)),
    enabled: id !== null,
    refetchInterval: live ? MAP_POLL_MS : false,
    retry: false,
    gcTime: 0,
  });
  const last = useRef<MapStats | null | undefined>(undefined);
  if (q.data !== undefined) last.current = q.data;
  return last.current;
}
