// The installation state through the query cache: the CS2-files banner and the settings screen
// read the same entry, and every install or change of the game folder or port invalidates it.
import { useQuery, type QueryClient } from "@tanstack/react-query";
import { detectCs2, installationStatus } from "../native/game";
import { getSettings } from "../settings";
import { readInstallState, type InstallReads } from "../installation";
import { queryKeys } from "./keys";
import { queryClient } from "./queryClient";

const realReads: InstallReads = {
  getSettings,
  detectCs2: (dir) => detectCs2(dir),
  installationStatus: (dir, port) => installationStatus(dir, port),
};

export function useInstallState(reads: InstallReads = realReads) {
  return useQuery({ queryKey: queryKeys.installation.all, queryFn: () => readInstallState(reads) });
}

/** Tells every reader that the installed files, the game folder or the port changed. */
export function installationChanged(qc: QueryClient = queryClient): Promise<void> {
  return qc.invalidateQueries({ queryKey: queryKeys.installation.all });
}
