// The sidecar's status as one query: every reader of it (the dashboard, the shell's notices)
// shares the cache and the shortest poll among them.
import { getSidecarStatus } from "../sidecar";
import { queryKeys } from "./keys";

export const sidecarStatusQuery = (everyMs: number) =>
  ({
    queryKey: [...queryKeys.sidecar.all, "status"] as const,
    queryFn: getSidecarStatus,
    refetchInterval: everyMs,
    retry: false,
  }) as const;
