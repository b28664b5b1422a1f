// Opening an address in the default browser (or mail program) through the host's shell
// plugin. Only http, https and mailto addresses are opened.
import { invoke } from "./bridge";

export function open(path: string): Promise<void> {
  return invoke("plugin:shell|open", { path });
}
