// The dashboard's line on what the broadcast depends on: the sidecar (the shared watch), the
// GSI bridge (the installed files and the mirv script's connection) and how the last game ended.
import { useQuery } from "@tanstack/react-query";
import { lastGameEnd } from "../../core/native/game";
import type { SidecarNoticeKind } from "../../core/sidecarHealth";
import type { GamePause, SidecarStatus } from "../../core/sidecar";

export const GAME_END_POLL_MS = 3000;

/**
 * The sidecar chip: its tone and the translation key of its text, worded as the notice beside it.
 * Before its first status has come back nothing has failed yet: the chip says it is asking.
 */
export function sidecarChip(health: SidecarNoticeKind, statusPort: number | null) {
  if (health.kind === "answers")
    return statusPort !== null
      ? { tone: "good" as const, key: "sidecarUp" as const }
      : { tone: "dim" as const, key: "sidecarAsking" as const };
  const key =
    health.kind === "held" ? "sidecarHeld" : health.kind === "cannotListen" ? "sidecarCannotListen" : "sidecarDown";
  return { tone: "bad" as const, key: key as "sidecarHeld" | "sidecarCannotListen" | "sidecarDown" };
}

const PAUSE_KEYS = { timeout_t: "timeoutT", timeout_ct: "timeoutCt", paused: "paused" } as const;

/**
 * The stop the game is in, for the dashboard's game chip, from the sidecar's status (`game.pause`,
 * the latest post's countdown phase, checked by the status reply's shape): a tactical timeout or a
 * technical pause; else null.
 */
export const pauseOf = (status: SidecarStatus | null): (typeof PAUSE_KEYS)[GamePause] | null => {
  const pause = status?.game.pause;
  return pause ? PAUSE_KEYS[pause] : null;
};

/** How the last game this run followed ended, as the program tells it. */
export interface GameEnd {
  pid: number;
  /** "0xc0000005", null when no code could be had. */
  code: string | null;
  /** The exit's class ("crash: access violation"). */
  how: string;
  abnormal: boolean;
  atMs: number;
}

/** The members of a `last_game_end` reply, null for none or one without its needed members. */
export function gameEnd(reply: unknown): GameEnd | null {
  if (typeof reply !== "object" || reply === null || Array.isArray(reply)) return null;
  const r = reply as Record<string, unknown>;
  if (typeof r.how !== "string" || typeof r.atMs !== "number" || !Number.isFinite(r.atMs)) return null;
  return {
    pid: typeof r.pid === "number" ? r.pid : 0,
    code: typeof r.code === "string" ? r.code : null,
    how: r.how,
    abnormal: r.abnormal === true,
    atMs: r.atMs,
  };
}

/** The translation key of each abnormal exit class the program gives ("normal exit" is never shown). */
export const EXIT_CLASS_KEYS = {
  "terminated / error exit": "errorExit",
  "killed externally": "killed",
  "crash: access violation": "accessViolation",
  "crash: illegal instruction": "illegalInstruction",
  "crash: stack overflow": "stackOverflow",
  "missing DLL": "missingDll",
  "DLL init failed": "dllInit",
  "crash: heap corruption": "heapCorruption",
  "crash: fail-fast / stack buffer overrun": "failFast",
  "crash (NTSTATUS)": "ntstatus",
  "non-zero exit": "nonZero",
  "exit code unavailable": "unavailable",
} as const;

export type ExitClassKey = (typeof EXIT_CLASS_KEYS)[keyof typeof EXIT_CLASS_KEYS];

/** The key of an exit class, null for one this front end does not know (shown as the program wrote it). */
export const exitClassKey = (how: string): ExitClassKey | null =>
  Object.hasOwn(EXIT_CLASS_KEYS, how) ? EXIT_CLASS_KEYS[how as keyof typeof EXIT_CLASS_KEYS] : null;

/** The last game's end when it was abnormal (a crash, an error exit, no code), else null. */
export const crashOf = (e: GameEnd | null): GameEnd | null => (e?.abnormal ? e : null);

export const useLastGameEnd = () =>
  useQuery({
    queryKey: ["game", "lastEnd"],
    queryFn: async () => gameEnd(await lastGameEnd().catch(() => null)),
    refetchInterval: GAME_END_POLL_MS,
    retry: false,
  });
