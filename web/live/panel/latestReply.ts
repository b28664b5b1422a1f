// Replies of one screen's polls and changes can cross on the way back. A screen takes a reply only
// when nothing newer has been taken and no change left after the request did, so a poll that
// started before a change never shows the value from before it, and of several changes in flight
// only the last one's reply counts.

export interface ReplyGate {
  /** A ticket for a read (a poll). */
  read(): number;
  /** A ticket for a change; it makes every earlier ticket stale. */
  write(): number;
  /** Whether the reply to `ticket` may be shown now; taking it makes older tickets stale. */
  accept(ticket: number): boolean;
  /** Whether `ticket` is the newest change sent. */
  isLastWrite(ticket: number): boolean;
}

export function createReplyGate(): ReplyGate {
  let seq = 0;
  let taken = 0;
  let lastWrite = 0;
  return {
    read: () => ++seq,
    write: () => (lastWrite = ++seq),
    accept(ticket) {
      if (ticket < taken || ticket < lastWrite) return false;
      taken = ticket;
      return true;
    },
    isLastWrite: (ticket) => ticket === lastWrite,
  };
}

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
