// Operations on the page's own window.
import { invoke } from "./bridge";

export function minimizeWindow(): Promise<void> {
  return invoke<void>("plugin:window|minimize");
}

export function toggleMaximizeWindow(): Promise<void> {
  return invoke<void>("plugin:window|toggle_maximize");
}

export function closeWindow(): Promise<void> {
  return invoke<void>("plugin:window|close");
}

/** Starts moving the window with the pointer (the primary button must be down). */
export function startDragging(): Promise<void> {
  return invoke<void>("plugin:window|start_dragging");
}

export function isMaximized(): Promise<boolean> {
  return invoke<boolean>("plugin:window|is_maximized");
}

/** The local files and folders a drop named, in its order; `unreadable`: the names of those whose path is no UTF-8. */
export interface DroppedPaths {
  files: string[];
  folders: string[];
  unreadable: string[];
}

const texts = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((p): p is string => typeof p === "string" && p !== "") : [];

/**
 * The local files and folders of the last drop on this window, as the host took them from the
 * drop (the web view gives the page no path for a dropped file). Handed out once; waits briefly
 * when the host has not got them yet; both lists are empty for a drop that named none (a link).
 */
export async function takeDroppedPaths(): Promise<DroppedPaths> {
  const r = await invoke<unknown>("plugin:window|take_dropped_paths");
  const o = typeof r === "object" && r !== null ? (r as Record<string, unknown>) : {};
  return { files: texts(o.files), folders: texts(o.folders), unreadable: texts(o.unreadable) };
}
