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
