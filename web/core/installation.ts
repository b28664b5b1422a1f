// The game's installation as every screen sees it: the CS2 folder found for the stored
// settings, which of mokrel's three files its cfg folder holds and whether they still name the
// configured port, and the game-state port that a new install would write.
import type { Cs2Info, InstallationStatus } from "./native/game";
import type { Settings } from "./settings";

export interface InstallState {
  /** Null when detection failed. */
  cs2: Cs2Info | null;
  /** Null without a cfg folder. */
  status: InstallationStatus | null;
  gsiPort: number;
}

export interface InstallReads {
  getSettings: () => Promise<Pick<Settings, "cs2InstallDir" | "gsiPort">>;
  detectCs2: (dir: string | null) => Promise<Cs2Info>;
  installationStatus: (cfgDir: string, port: number) => Promise<InstallationStatus>;
}

/** One read; throws only when the settings or the status query fail. */
export async function readInstallState(r: InstallReads): Promise<InstallState> {
  const s = await r.getSettings();
  let cs2: Cs2Info | null;
  try {
    cs2 = await r.detectCs2(s.cs2InstallDir ?? null);
  } catch {
    cs2 = null;
  }
  const cfgDir = cs2?.cfg_dir ?? null;
  // Compared with the configured port: files written for another one are out of date.
  const status = cfgDir ? await r.installationStatus(cfgDir, s.gsiPort) : null;
  return { cs2, status, gsiPort: s.gsiPort };
}

/** An installed file that names another port (or token) than a new install would write. */
export const isStale = (installed: boolean, current: boolean | undefined): boolean => installed && current === false;

/** Settings whose change moves the installation state (another folder, another port to write). */
export const INSTALL_SETTINGS: readonly (keyof Settings)[] = ["cs2InstallDir", "gsiPort"];

/**
 * The installed files in one word: all current, some missing, some out of date, CS2 found
 * without its cfg folder, no CS2; null before the first read.
 */
export function healthOfFiles(st: InstallState | undefined): "ok" | "missing" | "stale" | "noCfgDir" | "noCs2" | null {
  if (!st) return null;
  const s = st.status;
  if (!st.cs2?.cfg_dir && st.cs2?.install_dir) return "noCfgDir";
  if (!st.cs2?.cfg_dir || !s) return "noCs2";
  if (!s.gsi_cfg_installed || !s.mjs_installed || !s.script_cfg_installed) return "missing";
  if (isStale(s.gsi_cfg_installed, s.gsi_cfg_current) || isStale(s.mjs_installed, s.mjs_current)) return "stale";
  return "ok";
}
