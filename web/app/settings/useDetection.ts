// The installations the settings screen shows, detected again on demand.
import { useCallback, useEffect, useState } from "react";
import { detectCs2, detectHlae, detectSteam, installationStatus, type SteamInfo } from "../native";
import type { Detection } from "./settings.rules";

export interface DetectionState extends Detection {
  steam: SteamInfo | null;
}

const EMPTY: DetectionState = { steam: null, cs2: null, hlae: null, status: null };

/** Detects on mount and whenever either override changes; `rescan` runs it again. */
export function useDetection(cs2Dir: string | null, hlaePath: string | null, ready: boolean) {
  const [state, setState] = useState<DetectionState>(EMPTY);
  const rescan = useCallback(async () => {
    try {
      const [steam, cs2, hlae] = await Promise.all([detectSteam(), detectCs2(cs2Dir), detectHlae(hlaePath)]);
      setState((s) => ({ ...s, steam, cs2, hlae }));
      const status = await installationStatus(cs2.cfg_dir ?? null);
      setState((s) => ({ ...s, status }));
    } catch (e) {
      // Earlier results stay on screen; the page's error reporting takes the failure.
      void Promise.reject(e);
    }
  }, [cs2Dir, hlaePath]);
  useEffect(() => {
    if (ready) void rescan();
  }, [rescan, ready]);
  return { ...state, rescan };
}
