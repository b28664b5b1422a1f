// What a sidecar screen reads and changes, through the query cache. A read is polled while the
// screen is shown and dropped when it closes; a change's reply becomes what the screen shows.
import { useMutation, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { queryKeys } from "../../core/query/keys";
import { saidFailure, saidText, type Said } from "../../core/failures";
import { isSidecarTimeout } from "../../core/sidecar";
import { isForeignReply } from "../../core/replyShape";
import { recheckSidecarHealth, sidecarAnswering, SidecarUnavailableError } from "../../core/sidecarHealth";

/**
 * A sidecar read asked every `everyMs` while a screen shows it. A failed read is asked again
 * `everyMs` later, for as long as the screen is open, and the last answer stays; until one comes,
 * the query's `failureReason` holds what went wrong (a query's error would be cleared by each new
 * try). A poll still out when the next is due is waited for, not sent again, so a sidecar that
 * hangs holds one request until its limit. Each poll asks the sidecar's watch first: while
 * another program holds the port or the sidecar does not answer, nothing is sent (the screen
 * keeps its frame and the notice says why); a read that found no sidecar, or a reply that is not
 * the sidecar's, has the watch ask again at once.
 */
export function sidecarPoll<T>(
  feature: string,
  what: string,
  read: (r: { signal: AbortSignal }) => Promise<T>,
  everyMs: number,
) {
  return {
    queryKey: queryKeys.sidecar.of(feature, what),
    queryFn: ({ signal }: { signal: AbortSignal }) => readThroughWatch(() => read({ signal })),
    refetchInterval: everyMs,
    retry: true,
    retryDelay: everyMs,
    gcTime: 0,
  } as const;
}

/**
 * A screen's read of the sidecar, sent only when the sidecar's watch lets it through (else a
 * SidecarUnavailableError); a read that found no sidecar, or a reply that is not the sidecar's,
 * has the watch ask again at once.
 */
export async function readThroughWatch<T>(read: () => Promise<T>): Promise<T> {
  await sidecarAnswering();
  try {
    return await read();
  } catch (e) {
    if (isForeignReply(e) || isSidecarTimeout(e) || e instanceof TypeError) recheckSidecarHealth();
    throw e;
  }
}

/**
 * A change of what `key` reads. Changes of one key go out one after another, so their replies
 * come back in the order they were sent and the last one sent is the last one taken. A poll of
 * the key still out when a change leaves, or when its reply is taken, is cancelled: a value
 * read before the change never lands after it. With `reply: "shows"` the reply is the new value;
 * with `"refetch"` the key is read again.
 */
export function useSidecarChange<P, R>(
  key: QueryKey,
  send: (patch: P) => Promise<R>,
  { reply, taken }: { reply: "shows" | "refetch"; taken?: (reply: R) => void },
) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: send,
    scope: { id: JSON.stringify(key) },
    onMutate: () => qc.cancelQueries({ queryKey: key }),
    onSuccess: async (r) => {
      await qc.cancelQueries({ queryKey: key });
      if (reply === "shows") qc.setQueryData(key, r);
      else void qc.invalidateQueries({ queryKey: key });
      taken?.(r);
    },
  });
}

/**
 * What a screen says when its first read failed: the failure (a time-out as the wait it gave
 * the sidecar, a reply of another program as not the sidecar's), or, when nothing answered, that
 * the sidecar does not answer; null for a read the sidecar's watch held back.
 */
export function firstReadFailure(error: unknown): Said | null {
  // A read the watch held back: the notice beside it already says why.
  if (error instanceof SidecarUnavailableError) return null;
  // The web view fails a request that reaches nothing with a TypeError of its own words.
  return error instanceof TypeError ? saidText("common", "sidecar.down") : saidFailure(error);
}
