// Ending or restarting the program through the host's process plugin.
import { invoke } from "./bridge";

export function exit(code = 0): Promise<void> {
  return invoke("plugin:process|exit", { code });
}

/** Ends the program and starts it again with the same arguments; the page goes away. */
export function relaunch(): Promise<void> {
  return invoke("plugin:process|restart");
}
