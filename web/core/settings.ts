// The operator's settings in settings.json.
import type { KvStore } from "./native/store-types";
import { load } from "./native/store";
import { DEFAULT_SIDECAR_PORT } from "./sidecar";

export const DEFAULT_ACTIVE_MAPS: readonly string[] = Object.freeze([
  "de_ancient",
  "de_anubis",
  "de_dust2",
  "de_inferno",
  "de_mirage",
  "de_nuke",
  "de_overpass",
  "de_train",
]);

export interface Settings {
  cs2InstallDir: string | null;
  hlaePath: string | null;
  gsiPort: number;
  netconPort: number;
  launchWidth: number;
  launchHeight: number;
  launchWindowed: boolean;
  launchBorderless: boolean;
  launchDisableSteamStorage: boolean;
  launchTools: boolean;
  activeMaps: string[];
  activeMatchId: string | null;
  activeMatchSwapSides: boolean;
  analyticsEnabled: boolean;
  compactCoachSlots: boolean;
  observerEngine: "ao2" | "classic";
}

export type SettingKey = keyof Settings;

export const SETTINGS_DEFAULTS: Readonly<Settings> = Object.freeze({
  cs2InstallDir: null,
  hlaePath: null,
  gsiPort: DEFAULT_SIDECAR_PORT,
  netconPort: 31340,
  launchWidth: 1920,
  launchHeight: 1080,
  launchWindowed: true,
  launchBorderless: true,
  launchDisableSteamStorage: true,
  launchTools: false,
  activeMaps: DEFAULT_ACTIVE_MAPS as string[],
  activeMatchId: null,
  activeMatchSwapSides: false,
  analyticsEnabled: true,
  compactCoachSlots: false,
  observerEngine: "ao2",
});

export const SETTINGS_FILE = "settings.json";

/** Settings access over a store opener; the opener is called once, on first use. */
export function createSettings(open: () => Promise<KvStore>) {
  let store: Promise<KvStore> | null = null;
  const get = () => {
    store ??= open();
    // A failed open is retried on the next call rather than kept for the page's life.
    store.catch(() => (store = null));
    return store;
  };
  return {
    /** The sixteen settings: each stored value that is present and not null, else its default. */
    async getSettings(): Promise<Settings> {
      const s = await get();
      const out: Record<string, unknown> = { ...SETTINGS_DEFAULTS, activeMaps: [...DEFAULT_ACTIVE_MAPS] };
      // One round trip for the whole file; keys the program does not know are left out.
      for (const [key, v] of await s.entries()) {
        if (Object.hasOwn(SETTINGS_DEFAULTS, key) && v !== undefined && v !== null) out[key] = v;
      }
      return out as unknown as Settings;
    },
    /** Stores one setting and saves the file; null makes the key read as its default again. */
    async setSetting<K extends SettingKey>(key: K, value: Settings[K] | null): Promise<void> {
      const s = await get();
      await s.setAndSave(key, value);
    },
  };
}

const settingsStore = createSettings(() => load(SETTINGS_FILE));

/** The full settings record, read from settings.json on every call. */
export const getSettings = settingsStore.getSettings;

/** Stores one setting and saves settings.json before it resolves. */
export const setSetting = settingsStore.setSetting;
