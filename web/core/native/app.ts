// Application information from the desktop framework.
import { invoke } from "./bridge";

/** The program's version text. */
export function getAppVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}
