// The installations the settings screen shows, detected again on demand. The game's folder and
// files come from the installation state that the CS2-files banner reads too.
import { useCallback, useEffect, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { detectHlae, detectSteam, type HlaeInfo, type SteamInfo } from "../../core/native/game";
import { installationChanged, useInstallState } from "../../core/query/installation";
import type { Detection } from "./settings.rules";

export interface DetectionState extends Detection {
  steam: SteamInfo | null;
}

/** Detects Steam and HLAE on mount and whenever the HLAE override changes; `rescan` runs everything again. */
export function useDetection(hlaePath: string | null, ready: boolean) {
  const qc = useQueryClient();
  const install = useInstallState();
  const [found, setFound] = useState<{ steam: SteamInfo | null; hlae: HlaeInfo | null }>({ steam: null, hlae: null });
  const detect = useCallback(async () => {
    try {
      const [steam, hlae] = await Promise.all([detectSteam(), detectHlae(hlaePath)]);
      setFound({ steam, hlae });
    } catch (e) {
      // Earlier results stay on screen; the page's error reporting takes the failure.
      void Promise.reject(e);
    }
  }, [hlaePath]);
  useEffect(() => {
    if (ready) void detect();
  }, [detect, ready]);
  useEffect(() => {
    if (install.error) void Promise.reject(install.error);
  }, [install.error]);
  const rescan = useCallback(() => Promise.all([detect(), installationChanged(qc)]).then(() => {}), [detect, qc]);
  const state: DetectionState = { ...found, cs2: install.data?.cs2 ?? null, status: install.data?.status ?? null };
  return { ...state, rescan };
}
