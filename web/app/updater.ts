// Checking for, installing and applying a new release.

export interface UpdateFound {
  version: string;
  notes: string | null;
  date: string | null;
  /** The updater plugin's handle of the update, used to install it. */
  raw: unknown;
}

/** What this module needs of the updater and process plugins. */
export interface UpdaterPlatform {
  /** A newer release, or null when there is none. */
  check(): Promise<{ version: string; notes?: string | null; date?: string | null; raw: unknown } | null>;
  /** Downloads the update and installs it after its signature checked out. */
  downloadAndInstall(raw: unknown): Promise<void>;
  /** Restarts the program. */
  relaunch(): Promise<void>;
}

const unavailable = () => Promise.reject("updater unavailable");
let platform: UpdaterPlatform = { check: unavailable, downloadAndInstall: unavailable, relaunch: unavailable };

export function setUpdaterPlatform(p: UpdaterPlatform): void {
  platform = p;
}

export async function checkForUpdate(): Promise<UpdateFound | null> {
  const u = await platform.check();
  if (!u) return null;
  return { version: u.version, notes: u.notes ?? null, date: u.date ?? null, raw: u.raw };
}

/** `checkForUpdate` with a failure written to the console and turned into null. */
export async function checkForUpdateSilently(): Promise<UpdateFound | null> {
  try {
    return await checkForUpdate();
  } catch (e) {
    console.warn("[updater] silent check failed", e);
    return null;
  }
}

/** Downloads and installs the update, then restarts; a failure before the restart reaches the caller. */
export async function installUpdate(update: UpdateFound): Promise<void> {
  await platform.downloadAndInstall(update.raw);
  await platform.relaunch();
}
