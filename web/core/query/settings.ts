// The settings record through the query cache, for screens.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import {
  getSettings,
  readSettings,
  setSetting,
  startSettingsFromDefaults,
  SETTINGS_DEFAULTS,
  type SettingKey,
  type Settings,
} from "../settings";
import { INSTALL_SETTINGS } from "../installation";
import { queryKeys } from "./keys";
import { installationChanged } from "./installation";
import { queryClient } from "./queryClient";
import { DEFAULT_SIDECAR_PORT, moveSidecarPort } from "../sidecar";
import { alog } from "../log";
import { errStr } from "../errors";

/** The stored settings; `data` is undefined until the first read (show `SETTINGS_DEFAULTS` meanwhile). */
export function useSettings() {
  return useQuery({ queryKey: queryKeys.settings.all, queryFn: getSettings });
}

/** What was wrong with settings.json at the last read (an unreadable file, wrong-typed keys). */
export function useSettingsProblem() {
  return useQuery({
    queryKey: [...queryKeys.settings.all, "problem"],
    queryFn: async () => (await readSettings()).problem,
  });
}

/** Keeps the unreadable file aside and starts from the defaults; every settings reader looks again. */
export function useStartFromDefaults() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: startSettingsFromDefaults,
    onSuccess: () =>
      Promise.all([qc.invalidateQueries({ queryKey: queryKeys.settings.all }), installationChanged(qc)]).then(() => {}),
  });
}

export interface SetSettingVars<K extends SettingKey = SettingKey> {
  key: K;
  value: Settings[K] | null;
}

/** Writes one setting and applies it where the program must act on it. */
async function writeSetting({ key, value }: SetSettingVars): Promise<void> {
  await setSetting(key, value);
  // The sidecar listens on the game-state port: it starts again there. A failed move is no
  // failed save; the sidecar screens say that it does not answer.
  if (key === "gsiPort") {
    await moveSidecarPort(typeof value === "number" ? value : DEFAULT_SIDECAR_PORT).catch((e) =>
      alog("settings", `sidecar port move failed: ${errStr(e)}`),
    );
  }
}

/**
 * Writes one setting (saved before it resolves), then re-reads the settings, and the
 * installation state when the setting moves it.
 */
export function useSetSetting() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: writeSetting,
    onSuccess: (_r, { key }) =>
      Promise.all([
        qc.invalidateQueries({ queryKey: queryKeys.settings.all }),
        INSTALL_SETTINGS.includes(key) ? installationChanged(qc) : undefined,
      ]).then(() => {}),
  });
}

/** Tells every settings reader that settings.json changed (for writers outside React). */
export function settingsChanged(): Promise<void> {
  return queryClient.invalidateQueries({ queryKey: queryKeys.settings.all });
}

export { SETTINGS_DEFAULTS };
