// The operator's settings in settings.json.
import type { KvStore } from "./native/store-types";
import { isUnreadableStoreFile, load, setAside } from "./native/store";
import { Failure } from "./codedFailure";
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

const isText = (v: unknown): v is string => typeof v === "string";
const isFlag = (v: unknown): v is boolean => typeof v === "boolean";
// A port: a whole number from 1 to 65535, however the file writes it (9948 or 9948.0). The
// program reads gsiPort by the same rule when it starts the sidecar (configured_gsi_port), so
// the page never shows or installs a port the sidecar does not listen on.
const isPort = (v: unknown): v is number => Number.isInteger(v) && (v as number) >= 1 && (v as number) <= 65535;
const isPixels = (v: unknown): v is number => Number.isInteger(v) && (v as number) >= 1 && (v as number) <= 16384;

/** What each stored value must be to be used; anything else reads as the default. */
const CHECKS: { [K in SettingKey]: (v: unknown) => boolean } = {
  cs2InstallDir: isText,
  hlaePath: isText,
  gsiPort: isPort,
  netconPort: isPort,
  launchWidth: isPixels,
  launchHeight: isPixels,
  launchWindowed: isFlag,
  launchBorderless: isFlag,
  launchDisableSteamStorage: isFlag,
  launchTools: isFlag,
  activeMaps: (v) => Array.isArray(v) && v.every(isText),
  activeMatchId: isText,
  activeMatchSwapSides: isFlag,
  analyticsEnabled: isFlag,
  compactCoachSlots: isFlag,
  observerEngine: (v) => v === "ao2" || v === "classic",
};

/** What was wrong with settings.json when it was read: nothing, a file that cannot be read, or keys of the wrong type. */
export interface SettingsProblem {
  /** The store's own words when the file could not be read at all (not JSON, not an object). */
  unreadable: string | null;
  /** Keys whose stored value has the wrong type; each reads as its default. */
  wrongTyped: SettingKey[];
  /**
   * Where a settings.json that was no file at all (a folder, a FIFO, a device or a link to one)
   * was kept aside in this run, the program starting from the defaults; null when none was.
   */
  keptAside: string | null;
}

export interface SettingsRead {
  settings: Settings;
  problem: SettingsProblem;
}

const refusalText = (e: unknown) => (e instanceof Error ? e.message : String(e));

const defaults = (): Settings => ({ ...SETTINGS_DEFAULTS, activeMaps: [...DEFAULT_ACTIVE_MAPS] });

/** The store's refusal of a settings.json that is no file at all: nothing there to keep in place. */
const isNoFile = (e: unknown) => e instanceof Failure && e.code === "store.not_a_file";

/**
 * Settings access over a store opener and the host's set-aside (tests hand in their own); the
 * opener is called once, on first use. A settings.json that is no file at all is kept aside at
 * once and the store starts empty; one that is a file but cannot be read is left as it is.
 */
export function createSettings(open: () => Promise<KvStore>, putAside: () => Promise<string> = setAsideFile) {
  let store: Promise<KvStore> | null = null;
  let keptAside: string | null = null;
  const opened = async (): Promise<KvStore> => {
    try {
      return await open();
    } catch (e) {
      if (!isNoFile(e)) throw e;
      keptAside = await putAside();
      return open();
    }
  };
  const get = () => {
    store ??= opened();
    // A failed open is retried on the next call rather than kept for the page's life.
    store.catch(() => (store = null));
    return store;
  };
  const read = async (): Promise<SettingsRead> => {
    let s: KvStore;
    try {
      s = await get();
    } catch (e) {
      // A file that cannot be read is left as it is; the program runs on the defaults.
      const text = refusalText(e);
      if (!isUnreadableStoreFile(e, SETTINGS_FILE)) throw e;
      return { settings: defaults(), problem: { unreadable: text, wrongTyped: [], keptAside } };
    }
    const out: Record<string, unknown> = { ...defaults() };
    const wrongTyped: SettingKey[] = [];
    // One round trip for the whole file; keys the program does not know are left out.
    for (const [key, v] of await s.entries()) {
      if (!Object.hasOwn(SETTINGS_DEFAULTS, key) || v === undefined || v === null) continue;
      const k = key as SettingKey;
      if (CHECKS[k](v)) out[k] = v;
      else wrongTyped.push(k);
    }
    return { settings: out as unknown as Settings, problem: { unreadable: null, wrongTyped, keptAside } };
  };
  return {
    /** The settings with what was wrong with the file. */
    readSettings: read,
    /** The sixteen settings: each stored value that is present, not null and of its type, else its default. */
    async getSettings(): Promise<Settings> {
      return (await read()).settings;
    },
    /** Stores one setting and saves the file; null makes the key read as its default again. */
    async setSetting<K extends SettingKey>(key: K, value: Settings[K] | null): Promise<void> {
      const s = await get();
      await s.setAndSave(key, value);
    },
  };
}

function setAsideFile(): Promise<string> {
  return setAside(SETTINGS_FILE);
}

const settingsStore = createSettings(() => load(SETTINGS_FILE));

/** The settings and what was wrong with settings.json (for the settings screen's notice). */
export const readSettings = settingsStore.readSettings;

/** The full settings record, read from settings.json on every call. */
export const getSettings = settingsStore.getSettings;

/** Stores one setting and saves settings.json before it resolves. */
export const setSetting = settingsStore.setSetting;

/** Keeps an unreadable settings.json aside and starts from the defaults; resolves with where it was kept. */
export const startSettingsFromDefaults = (): Promise<string> => setAside(SETTINGS_FILE);
