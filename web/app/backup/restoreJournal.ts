// The images a backup's restore puts into the data folder, noted before it does and cleared once
// the restored rows are committed. A program ended between the two leaves the note behind; the
// next start removes those of the noted images that no row refers to, so a restore that never
// committed leaves no image without its row.
import { getDb } from "../../core/db/db";
import { load } from "../../core/native/store";
import { deleteAvatar } from "../../core/native/services";
import { alog } from "../../core/log";
import { isImageRef } from "./backup.rules";

/** The store file of the note, in the program's own data folder. */
export const RESTORE_NOTE = "restore.json";
const KEY = "images";

/** Every column that refers to a stored image. */
const REFERENCES =
  "SELECT avatar AS ref FROM players UNION SELECT logo FROM teams UNION SELECT secondary_logo FROM teams UNION SELECT logo FROM tournaments";

export async function noteRestore(images: readonly string[]): Promise<void> {
  await (await load(RESTORE_NOTE)).setAndSave(KEY, images);
}

export async function clearRestoreNote(): Promise<void> {
  const store = await load(RESTORE_NOTE);
  if (await store.delete(KEY)) await store.save();
}

/** Of the noted images (as the note holds them, unchecked), those no row refers to. */
export function unreferencedImages(noted: unknown, referenced: ReadonlySet<string>): string[] {
  if (!Array.isArray(noted)) return [];
  return [...new Set(noted.filter((r): r is string => isImageRef(r) && !referenced.has(r)))];
}

/**
 * Removes the images of a restore that did not commit, when a note is left, and then the note.
 * Never fails: what cannot be done now is tried again at the next start.
 */
export async function sweepUnfinishedRestore(): Promise<void> {
  try {
    const store = await load(RESTORE_NOTE);
    const noted = await store.get(KEY);
    if (noted === undefined) return;
    const rows = await (await getDb()).select<{ ref: string | null }[]>(REFERENCES);
    const gone = unreferencedImages(noted, new Set(rows.flatMap((r) => (r.ref ? [r.ref] : []))));
    for (const image of gone) await deleteAvatar(image);
    await clearRestoreNote();
    if (gone.length > 0) alog("backup", `removed ${gone.length} images of a restore that did not commit`);
  } catch (e) {
    alog("backup", `the images of an unfinished restore stay for now: ${String(e)}`);
  }
}
