// Checking for, installing and applying a new release.
import { check, type Update } from "./native/updater";
import { relaunch } from "./native/process";

export interface UpdateFound {
  version: string;
  notes: string | null;
  date: string | null;
  /** The updater plugin's handle of the update, used to install it. */
  raw: Update;
}

/** A newer release, or null; failures (network, signature metadata) reach the caller. */
export async function checkForUpdate(): Promise<UpdateFound | null> {
  const u = await check();
  if (!u) return null;
  return { version: u.version, notes: u.notes ?? null, date: u.date ?? null, raw: u };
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
  await update.raw.downloadAndInstall();
  await relaunch();
}
