// The "Launch CS2" action of both observer panels.
import { useState } from "react";
import { launchCs2, type LaunchResult } from "../../core/launch";
import { launchMissingText, type Translate } from "../../core/launchMissing";
import { failureText } from "../../core/failures";

/** The banner text of a failed launch, or null after a success. */
export function launchFailure(r: LaunchResult, t: Translate): string | null {
  if (r.ok) return null;
  if (r.kind === "paths") return launchMissingText(r.missing, t);
  return failureText(r.cause);
}

export function useEngineLaunch(onDone: (r: LaunchResult) => void) {
  const [launching, setLaunching] = useState(false);
  const launch = async () => {
    setLaunching(true);
    try {
      onDone(await launchCs2());
    } finally {
      setLaunching(false);
    }
  };
  return { launching, launch };
}
