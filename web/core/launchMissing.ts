// What a blocked launch says it could not find, the same on every screen that launches.
import type { MissingForLaunch } from "./launch";

/** "HLAE not found — …", "CS2 not found — …" or both, in the operator's language. */
export function launchMissingText(missing: MissingForLaunch, t: Translate): string {
  return t(`launch.missing.${missing}`, { ns: "common" });
}

/** Any screen's `t`: the text is looked up in the common namespace. */
export type Translate = (key: `launch.missing.${MissingForLaunch}`, options: { ns: "common" }) => string;
