// What a launch that did not go ahead tells the operator, the same on every screen that launches.
import type { LaunchResult, MissingForLaunch } from "./launch";
import { saidFailure, saidText, type Said } from "./failures";

/** "HLAE not found — …", "CS2 not found — …" or both. */
export function launchMissingSaid(missing: MissingForLaunch): Said {
  return saidText("common", `launch.missing.${missing}`);
}

/** What a launch result tells: what it could not find, or its failure; null when it went ahead. */
export function launchFailure(r: LaunchResult): Said | null {
  if (r.ok) return null;
  return r.kind === "paths" ? launchMissingSaid(r.missing) : saidFailure(r.cause);
}
