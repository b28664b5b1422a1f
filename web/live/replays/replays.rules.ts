// The replays screen's rules: modes, the wizard's pending changes, form fields, timings, and the
// clip list (rounds, best clips, titles, durations, what ends a row).
import type { Output, ReplaysClip, ReplaysSettings, ReplaysTimings } from "./replaysApi";

export type Mode = "one" | "main" | "replay";

/** One PC unless `pcs` is 2; then the role tells main observer from replay observer. */
export function modeOf(s: Pick<ReplaysSettings, "pcs" | "role">): Mode {
  if (s.pcs !== 2) return "one";
  return s.role === "replay" ? "replay" : "main";
}

export const outputOf = (s: Pick<ReplaysSettings, "output">): Output => (s.output === "vmix" ? "vmix" : "obs");

/** Only one PC with OBS plays clips from this screen. */
export const mayPlay = (s: Pick<ReplaysSettings, "pcs" | "role" | "output">): boolean =>
  modeOf(s) === "one" && outputOf(s) === "obs";

// --- the wizard's pending changes ---

/** The stored settings with the pending changes laid over them, member by member. */
export function laySettings(stored: ReplaysSettings, pending: Partial<ReplaysSettings>): ReplaysSettings {
  return { ...stored, ...pending };
}

/** The pending changes without the members of `change`. */
export function withoutMembers(
  pending: Partial<ReplaysSettings>,
  change: Partial<ReplaysSettings>,
): Partial<ReplaysSettings> {
  const out: Partial<ReplaysSettings> = { ...pending };
  for (const key of Object.keys(change) as (keyof ReplaysSettings)[]) delete out[key];
  return out;
}

// --- the connection form ---

/** The address as typed, without leading and trailing white space. */
export const hostField = (typed: string): string => typed.trim();

/** The port as typed, with every character that is not a digit dropped. */
export const portField = (typed: string): string => typed.replace(/\D+/g, "");

/** The port to save: the field's number, or the stored port when the field is empty or 0. */
export function portValue(field: string, stored: number): number {
  const n = Number.parseInt(field, 10);
  return Number.isFinite(n) && n !== 0 ? n : stored;
}

/** A vMix tab stepper's next value: 1 to 20. */
export const stepTab = (n: number, delta: 1 | -1): number => Math.min(20, Math.max(1, n + delta));

export const obsChecklistDone = (obs: { connected: boolean; replayBuffer: boolean; sceneReady: boolean }): boolean =>
  obs.connected && obs.replayBuffer && obs.sceneReady;
export const vmixChecklistDone = (vmix: { connected: boolean; replayInput: number | null }): boolean =>
  vmix.connected && vmix.replayInput !== null && vmix.replayInput !== undefined;

// --- timings ---

export type TimingKey = keyof ReplaysTimings;

export const TIMING_RESET: ReplaysTimings = {
  preRollMs: 1000,
  postRollMs: 2000,
  joinWindowMs: 3000,
  switchLeadMs: 800,
  minSwitchIntervalMs: 800,
  crossfadeMs: 400,
};

/** The record with one member 100 ms lower (never below 0) or higher (no upper limit). */
export function stepTiming(t: ReplaysTimings, key: TimingKey, delta: 1 | -1): ReplaysTimings {
  return { ...t, [key]: Math.max(0, (t[key] ?? 0) + delta * 100) };
}

/** 1000 → "1.0": seconds with one decimal. */
export const timingSeconds = (ms: number): string => (ms / 1000).toFixed(1);

/** The members the timings panel shows, by mode and output. */
export function timingMembers(mode: Mode, output: Output): TimingKey[] {
  if (mode === "main") return ["preRollMs", "postRollMs", "joinWindowMs", "switchLeadMs"];
  if (mode === "one" && output === "obs") return ["preRollMs", "postRollMs", "joinWindowMs", "crossfadeMs"];
  return ["preRollMs", "postRollMs", "joinWindowMs"];
}

/** Whole seconds of a delay, rounded. */
export const wholeSeconds = (ms: number): number => Math.round((ms || 0) / 1000);

/** Whole seconds since `at`, rounded, never below 0. */
export const secondsAgo = (at: number, now: number): number => Math.max(0, Math.round((now - at) / 1000));

// --- the clip list ---

export interface RoundGroup {
  round: number;
  clips: ReplaysClip[];
}

/** Clips grouped by round, each keeping the list's order; rounds highest first. */
export function groupRounds(clips: readonly ReplaysClip[]): RoundGroup[] {
  const by = new Map<number, ReplaysClip[]>();
  for (const c of clips) {
    const list = by.get(c.round);
    if (list) list.push(c);
    else by.set(c.round, [c]);
  }
  return [...by.entries()].sort((a, b) => b[0] - a[0]).map(([round, list]) => ({ round, clips: list }));
}

/** The highest score of the round's clips that were not missed, at least 0. */
export function bestScore(clips: readonly ReplaysClip[]): number {
  let best = 0;
  for (const c of clips) if (c.status !== "missed" && typeof c.score === "number" && c.score > best) best = c.score;
  return best;
}

export const BEST_MIN = 40;

/** Marked best: not missed, and the round's best score, when that is 40 or more. Ties all mark. */
export const isBest = (c: ReplaysClip, best: number): boolean =>
  c.status !== "missed" && best >= BEST_MIN && c.score === best;

/** The round's tab tag with output vMix: the first clip's tab that has one. */
export function roundTab(clips: readonly ReplaysClip[], output: Output): "archive" | "main" | null {
  if (output !== "vmix") return null;
  const first = clips.find((c) => typeof c.tab === "string");
  if (!first) return null;
  return first.tab === "archive" ? "archive" : "main";
}

/** The label's second " · " part as the title (the whole label without one), the rest as details. */
export function labelParts(label: string): { title: string; details: string } {
  const [first = "", second, ...rest] = String(label ?? "").split(" · ");
  if (second === undefined) return { title: first, details: "" };
  return { title: second, details: rest.join(" · ") };
}

/**
 * The headshot part of a clip label's details, which the sidecar writes in English: "headshot"
 * on a single kill (count null), "2 headshots" on several; null for any other part.
 */
export function headshotPart(part: string): { count: number | null } | null {
  if (part === "headshot") return { count: null };
  const m = /^(\d+) headshots?$/.exec(part);
  return m ? { count: Number(m[1]) } : null;
}

/** A clip's length: "0:05" under a minute; a minute or more shows minutes ("1:05", "12:00"). */
export function durationText(ms: number): string {
  const s = Math.round(ms / 1000);
  const minutes = Math.floor(s / 60);
  return `${minutes}:${String(s % 60).padStart(2, "0")}`;
}

/** Whether the row shows a duration chip. */
export const showsDuration = (c: ReplaysClip): boolean =>
  c.status !== "missed" && typeof c.lengthMs === "number" && c.lengthMs !== 0;

export type RowEnd = "missed" | "failed" | "recording" | "onAir" | "play" | "inVmix";

/** What ends a clip row: the first that applies. */
export function rowEnd(c: ReplaysClip, playingId: string | number | null | undefined, canPlay: boolean): RowEnd {
  if (c.status === "missed") return "missed";
  if (c.status === "failed") return "failed";
  if (c.status !== "ready") return "recording";
  if (playingId !== null && playingId !== undefined && String(playingId) === String(c.id)) return "onAir";
  return canPlay ? "play" : "inVmix";
}

/**
 * What a sidecar restart left to tell, from the status's `restore` member (checked here, as it
 * comes from outside): "restoreLost" when the OBS state could not be read back (its buffer and
 * scene need setting up again), "clipsLost" when clips listed before the restart are gone.
 */
export function restoreWarnings(restore: unknown): ("restoreLost" | "clipsLost")[] {
  if (typeof restore !== "object" || restore === null) return [];
  const r = restore as { state?: unknown; clipsLost?: unknown };
  if (r.state === "lost") return ["restoreLost"];
  return r.state === "kept" && r.clipsLost === true ? ["clipsLost"] : [];
}
