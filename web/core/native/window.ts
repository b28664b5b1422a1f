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

/**
 * The local files of the last drop on this window, as the host took them from the drop (the
 * web view gives the page no path for a dropped file). Handed out once; waits briefly when the
 * host has not got them yet, and gives an empty list for a drop that brought no file.
 */
export function takeDroppedPaths(): Promise<string[]> {
  return invoke<string[]>("plugin:window|take_dropped_paths");
}
