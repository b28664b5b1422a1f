// The game's installation as every screen sees it: the CS2 folder found for the stored
// settings, which of mokrel's three files its cfg folder holds, and the game-state port that a
// new install would write.
import type { Cs2Info, InstallationStatus } from "./native";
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
  installationStatus: (cfgDir: string) => Promise<InstallationStatus>;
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
  const status = cfgDir ? await r.installationStatus(cfgDir) : null;
  return { cs2, status, gsiPort: s.gsiPort };
}

/** Settings whose change moves the installation state (another folder, another port to write). */
export const INSTALL_SETTINGS: readonly (keyof Settings)[] = ["cs2InstallDir", "gsiPort"];
