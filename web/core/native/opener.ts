// Opening an address with the system's default handler; only http, https and mailto.
import { invoke } from "./bridge";

export function openUrl(url: string): Promise<void> {
  return invoke("plugin:opener|open_url", { url });
}
