// The heat rounds of one map: fetched whole when the view opens; while the map is live, polled
// every 2 s for the rounds after the last complete one, with the whole map every 15th poll.
import { useEffect, useState } from "react";
import { fetchMapHeat } from "../stats/statsClient";
import { readThroughWatch } from "../panel/sidecarQuery";
import { SidecarUnavailableError } from "../../core/sidecarHealth";
import type { HeatRound } from "./heat.types";
import { HEAT_POLL_MS, mergeRounds, pollFrom } from "./heat.rules";

/** The merged rounds shown; null until the first answer (or failure) after a reset. */
export function useHeatRounds(mapId: string, live: boolean): HeatRound[] | null {
  const [rounds, setRounds] = useState<HeatRound[] | null>(null);
  useEffect(() => {
    let current = true;
    let gathered: HeatRound[] = [];
    let polls = 0;
    let shown = false;
    let retry: ReturnType<typeof setTimeout> | undefined;
    setRounds(null);
    const poll = async () => {
      const from = pollFrom(gathered, polls);
      const first = polls === 0;
      polls++;
      try {
        const answer = await readThroughWatch(() => fetchMapHeat(mapId, from));
        if (!current) return;
        shown = true;
        if (answer === null) return setRounds([]);
        gathered = mergeRounds(gathered, from, answer);
        setRounds(gathered);
      } catch (e) {
        // A read the sidecar's watch held back says nothing of the map: the view keeps waiting,
        // and the same read is asked again (by the next poll of a live map, else here).
        if (e instanceof SidecarUnavailableError) {
          polls--;
          if (current && !live) retry = setTimeout(() => void poll(), HEAT_POLL_MS);
          return;
        }
        if (!current || !first || shown) return;
        shown = true;
        setRounds([]);
      }
    };
    void poll();
    const timer = live ? setInterval(() => void poll(), HEAT_POLL_MS) : undefined;
    return () => {
      current = false;
      clearInterval(timer);
      clearTimeout(retry);
    };
  }, [mapId, live]);
  return rounds;
}
