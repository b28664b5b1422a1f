// What a sidecar screen reads and changes, through the query cache. A read is polled while the
// screen is shown and dropped when it closes; a change's reply becomes what the screen shows.
import { useMutation, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { queryKeys } from "../../core/query/keys";
import { saidFailure, saidText, type Said } from "../../core/failures";

/**
 * A sidecar read asked every `everyMs` while a screen shows it. A failed read is asked again
 * `everyMs` later, for as long as the screen is open, and the last answer stays; until one comes,
 * the query's `failureReason` holds what went wrong (a query's error would be cleared by each new
 * try). A poll still out when the next is due is waited for, not sent again, so a sidecar that
 * hangs holds one request until its limit.
 */
export function sidecarPoll<T>(
  feature: string,
  what: string,
  read: (r: { signal: AbortSignal }) => Promise<T>,
  everyMs: number,
) {
  return {
    queryKey: queryKeys.sidecar.of(feature, what),
    queryFn: ({ signal }: { signal: AbortSignal }) => read({ signal }),
    refetchInterval: everyMs,
    retry: true,
    retryDelay: everyMs,
    gcTime: 0,
  } as const;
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
 * the sidecar), or, when nothing answered, that the sidecar does not answer.
 */
export function firstReadFailure(error: unknown): Said {
  // The web view fails a request that reaches nothing with a TypeError of its own words.
  return error instanceof TypeError ? saidText("common", "sidecar.down") : saidFailure(error);
}
