// The settings record through the query cache, for screens.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { getSettings, setSetting, SETTINGS_DEFAULTS, type SettingKey, type Settings } from "../settings";
import { INSTALL_SETTINGS } from "../installation";
import { queryKeys } from "./keys";
import { installationChanged } from "./installation";
import { queryClient } from "./queryClient";

/** The stored settings; `data` is undefined until the first read (show `SETTINGS_DEFAULTS` meanwhile). */
export function useSettings() {
  return useQuery({ queryKey: queryKeys.settings.all, queryFn: getSettings });
}

export interface SetSettingVars<K extends SettingKey = SettingKey> {
  key: K;
  value: Settings[K] | null;
}

/**
 * Writes one setting (saved before it resolves), then re-reads the settings, and the
 * installation state when the setting moves it.
 */
export function useSetSetting() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ key, value }: SetSettingVars) => setSetting(key, value),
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
