// What a drop on a drop zone brings: the first local file the host took from the drop, else
// the first file the web view hands the page (whose bytes the page can send); a folder when it
// brought no file but one; else nothing.
import { takeDroppedPaths, type DroppedPaths } from "./native/window";

export type DroppedFile = { path: string; name: string } | { file: File };

/**
 * A drop's first file and how many files it brought; else a file whose path the host cannot
 * hand over (its name is no UTF-8), by the name it shows; else the folder it brought instead.
 */
export type Drop = { first: DroppedFile; count: number } | { unreadable: string } | { folder: string } | null;

/** The last piece of a path, at "/" or "\". */
export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

/**
 * What the drop brought. Call it inside the drop handler, before any await: the web view's
 * files are read at once, while the event still holds them.
 */
export async function readDrop(files: ArrayLike<File> | null | undefined): Promise<Drop> {
  const own = files?.[0];
  const ownCount = files?.length ?? 0;
  let taken: DroppedPaths = { files: [], folders: [], unreadable: [] };
  try {
    taken = await takeDroppedPaths();
  } catch {
    // No host to ask: the web view's own files are all there is.
  }
  const [path] = taken.files;
  if (path) return { first: { path, name: baseName(path) }, count: taken.files.length };
  const [unreadable] = taken.unreadable;
  if (unreadable) return { unreadable };
  const [folder] = taken.folders;
  if (folder) return { folder: baseName(folder.replace(/[/\\]+$/, "")) || folder };
  return own ? { first: { file: own }, count: ownCount } : null;
}

/** The dropped file's name, whichever way it came. */
export const droppedName = (d: DroppedFile) => ("path" in d ? d.name : d.file.name);
