// Saving a value by itself: 450 ms after the last change, the status going saving, saved, and
// back to idle 1.8 s later; a pending save is started at once on flush and on unmount.
import { useCallback, useEffect, useRef, useState } from "react";
import { saidFailure, type Said } from "../../core/failures";

export const AUTOSAVE_DELAY_MS = 450;
export const SAVED_SHOWN_MS = 1800;

export type SaveStatus = "idle" | "saving" | "saved" | "error";

export function useAutosave<T>(write: (value: T) => Promise<void>) {
  const [status, setStatus] = useState<SaveStatus>("idle");
  const [error, setError] = useState<Said | null>(null);
  const pending = useRef<{ value: T } | null>(null);
  const inFlight = useRef(0);
  const saveTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const idleTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const mounted = useRef(true);
  const writeRef = useRef(write);
  writeRef.current = write;

  const flush = useCallback(() => {
    clearTimeout(saveTimer.current);
    const next = pending.current;
    if (!next) return;
    pending.current = null;
    inFlight.current += 1;
    writeRef.current(next.value).then(
      () => {
        inFlight.current -= 1;
        if (!mounted.current || pending.current || inFlight.current > 0) return;
        setStatus("saved");
        idleTimer.current = setTimeout(() => setStatus("idle"), SAVED_SHOWN_MS);
      },
      (e: unknown) => {
        inFlight.current -= 1;
        if (!mounted.current || pending.current) return;
        setStatus("error");
        setError(saidFailure(e));
      },
    );
  }, []);

  const schedule = useCallback(
    (value: T) => {
      pending.current = { value };
      clearTimeout(saveTimer.current);
      clearTimeout(idleTimer.current);
      setStatus("saving");
      setError(null);
      saveTimer.current = setTimeout(flush, AUTOSAVE_DELAY_MS);
    },
    [flush],
  );

  useEffect(() => {
    mounted.current = true;
    return () => {
      flush();
      mounted.current = false;
      clearTimeout(idleTimer.current);
    };
  }, [flush]);

  return { status, error, schedule, flush };
}
