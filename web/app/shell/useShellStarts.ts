// The work that runs while the shell is mounted: the hotkey listeners, the version query and
// the background starts after sign-in.
import { useEffect, useRef, useState } from "react";
import { useNativeEvents } from "../../core/native/useNativeEvents";
import { getAppVersion } from "../../core/native/app";
import { alog } from "../../core/log";
import { HOTKEY_EVENTS, postSidecar, toggleSwapSides } from "../../core/hotkeys";
import { pushCs2Dir, startCinematicsLoader } from "../../core/cinematics";
import { sidebarModules, warmScreens } from "./warmScreens";

/** Listens to the three hotkey events while mounted. */
export function useHotkeys(): void {
  useNativeEvents({
    [HOTKEY_EVENTS.toggleSwapSides]: () => void toggleSwapSides(),
    [HOTKEY_EVENTS.replaysPlay]: () => postSidecar("/replays/play-last"),
    [HOTKEY_EVENTS.replaysStop]: () => postSidecar("/replays/stop"),
  });
}

/** The program's version once read (and logged); empty when it cannot be read. */
export function useAppVersion(read: () => Promise<string> = getAppVersion): string {
  const [version, setVersion] = useState("");
  useEffect(() => {
    let live = true;
    read().then(
      (v) => {
        if (!live) return;
        setVersion(v);
        alog("boot", `mokrel app v${v}`);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [read]);
  return version;
}

/**
 * Calls `fn` at each delay after mount; calls still pending on unmount are skipped. The delays
 * are those of the first render (the calls are timed once); each call runs the latest `fn`.
 */
export function useTimedCalls(fn: () => Promise<unknown> | unknown, delays: readonly number[]): void {
  const latest = useRef(fn);
  const atMount = useRef(delays);
  useEffect(() => {
    latest.current = fn;
  });
  useEffect(() => {
    const timers = atMount.current.map((ms) =>
      setTimeout(() => {
        try {
          void Promise.resolve(latest.current()).catch(() => {});
        } catch {
          // Ignored like a rejected call.
        }
      }, ms),
    );
    return () => timers.forEach(clearTimeout);
  }, []);
}

/** Times after the shell's mount at which the sidecar is told where the game is. */
export const PUSH_CS2_DIR_AT_MS = [1500, 5000, 15000] as const;

/** The background work of a signed-in operator: the model loader (once per page) and the game folder. */
export function useBackgroundStarts(): void {
  useEffect(() => startCinematicsLoader(), []);
  // A backup restore the program did not live to commit leaves no image without its row.
  useEffect(() => void import("../backup/restoreJournal").then((m) => m.sweepUnfinishedRestore()), []);
  useTimedCalls(pushCs2Dir, PUSH_CS2_DIR_AT_MS);
}

/**
 * Fetches the sidebar's screens and what their first paint reads, once `ready` (the shell has
 * drawn and its own start-up calls are answered), so their work never meets the start-up's.
 */
export function useWarmScreens(ready: boolean): void {
  useEffect(() => (ready ? warmScreens(sidebarModules()) : undefined), [ready]);
}
