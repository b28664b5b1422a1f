// The "Launch CS2" action of both observer panels.
import { useState } from "react";
import { launchCs2, type LaunchResult } from "../../core/launch";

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
