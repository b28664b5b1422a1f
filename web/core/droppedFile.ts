// What a drop on a drop zone brings: the first local file the host took from the drop, else
// the first file the web view hands the page (whose bytes the page can send), else nothing.
import { takeDroppedPaths } from "./native/window";

export type DroppedFile = { path: string; name: string } | { file: File };

/** The last piece of a path, at "/" or "\". */
export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

/**
 * The drop's first file, or null when it brought none. Call it inside the drop handler, before
 * any await: the web view's files are read at once, while the event still holds them.
 */
export async function firstDroppedFile(files: ArrayLike<File> | null | undefined): Promise<DroppedFile | null> {
  const file = files?.[0];
  let paths: string[] = [];
  try {
    paths = await takeDroppedPaths();
  } catch {
    // No host to ask: the web view's own files are all there is.
  }
  const path = paths.find((p) => typeof p === "string" && p !== "");
  if (path) return { path, name: baseName(path) };
  return file ? { file } : null;
}

/** The dropped file's name, whichever way it came. */
export const droppedName = (d: DroppedFile) => ("path" in d ? d.name : d.file.name);
