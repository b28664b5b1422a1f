// The timers and change sending that the live-feature panels share.
import { useEffect, useMemo, useReducer, useRef, useState } from "react";
import { createThrottle, SEND_EVERY_MS } from "./throttle";

/** A ref that is true while the component is mounted; replies that arrive later are dropped. */
export function useAlive() {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}

/** Runs `fn` at once (unless `now` is false) and every `everyMs` while mounted. */
export function useEvery(fn: () => void, everyMs: number, now = true) {
  const ref = useRef(fn);
  ref.current = fn;
  useEffect(() => {
    if (now) ref.current();
    const id = setInterval(() => ref.current(), everyMs);
    return () => clearInterval(id);
  }, [everyMs, now]);
}

/** Redraws every second, so ages and countdowns stay current between polls. */
export function useSecondTick() {
  const [, tick] = useReducer((n: number) => n + 1, 0);
  useEvery(tick, 1000, false);
}

/**
 * Changes from a drag (a slider, a colour area): the members go out at most once per 150 ms
 * through `send`, and `draft` holds what the operator has moved to until the last of those
 * changes has been answered, so the control stays under the pointer meanwhile.
 */
export function useThrottledChange<P extends object>(send: (patch: P) => Promise<unknown>, everyMs = SEND_EVERY_MS) {
  const [draft, setDraft] = useState<P | null>(null);
  const sendRef = useRef(send);
  sendRef.current = send;
  const inFlight = useRef(0);
  const throttle = useMemo(() => {
    const t = createThrottle<P>((patch) => {
      inFlight.current++;
      void sendRef.current(patch).finally(() => {
        if (--inFlight.current === 0 && !t.pending()) setDraft(null);
      });
    }, everyMs);
    return t;
  }, [everyMs]);
  useEffect(() => () => throttle.cancel(), [throttle]);
  const push = (patch: P) => {
    setDraft((d) => ({ ...(d ?? {}), ...patch }) as P);
    throttle.push(patch);
  };
  return { push, draft };
}
