// Changes from a drag go out at most once per interval, the last position always among them.
export const SEND_EVERY_MS = 150;

export interface Throttle<P extends object> {
  /** Adds members to the next change; it leaves at once or when the interval since the last one ends. */
  push(patch: P): void;
  /** What has been pushed and not sent yet, or null. */
  pending(): P | null;
  /** Drops what is pending and stops the timer. */
  cancel(): void;
}

/**
 * Sends the members pushed within `everyMs` of the last send together, once that interval is
 * over: a drag sends at most one change per interval, and its last position always goes out.
 */
export function createThrottle<P extends object>(send: (patch: P) => void, everyMs = SEND_EVERY_MS): Throttle<P> {
  let waiting: P | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastSent = -Infinity;

  const flush = () => {
    timer = null;
    if (!waiting) return;
    const patch = waiting;
    waiting = null;
    lastSent = Date.now();
    send(patch);
  };

  return {
    push(patch) {
      waiting = { ...(waiting ?? {}), ...patch } as P;
      if (timer !== null) return;
      const wait = lastSent + everyMs - Date.now();
      if (wait <= 0) flush();
      else timer = setTimeout(flush, wait);
    },
    pending: () => waiting,
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      waiting = null;
    },
  };
}
