// The automatic observers' rules that are not layout: ages, the stored tuning and rules, the
// maps folder, the live cards and the cut chips.
import type { ObserverCut, ObserverProb } from "../../core/cinematics";

export type AgeKey = "age.justNow" | "age.seconds" | "age.minutes" | "age.hours";

/** The wording of how long ago `ts` was: whole seconds, never below 0. */
export function agePhrase(ts: number, now: number): { key: AgeKey; vars: Record<string, number> } {
  const s = Math.max(0, Math.floor((now - ts) / 1000));
  if (s < 5) return { key: "age.justNow", vars: {} };
  if (s < 60) return { key: "age.seconds", vars: { s } };
  if (s < 3600) return { key: "age.minutes", vars: { m: Math.floor(s / 60) } };
  return { key: "age.hours", vars: { h: Math.floor(s / 3600) } };
}

export const CLASSIC_TUNING_KEY = "mokrel.aware.autospec";
export const AO2_RULES_KEY = "mokrel.ao2.rules";

function parse(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/**
 * The classic tuning to hand back when the panel opens, or null for none: stored text that is
 * not JSON, or JSON null, false, 0 or "", counts as nothing stored. An `enabled` member is
 * dropped, so restoring never switches the engine on.
 */
export function storedTuning(text: string | null): unknown {
  const v = parse(text);
  if (!v) return null;
  if (typeof v === "object" && !Array.isArray(v) && "enabled" in v) {
    const { enabled: _dropped, ...rest } = v as Record<string, unknown>;
    return rest;
  }
  return v;
}

export const AO2_RULE_KEYS = ["sightLock", "avoidSmokes", "duelLock", "deathHold", "avoidKiller", "pace"] as const;
export type Ao2RuleKey = (typeof AO2_RULE_KEYS)[number];

/** The six rules of a settings record, in their stored order; other members are left out. */
export function ao2Rules(record: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const k of AO2_RULE_KEYS) if (k in record) out[k] = record[k];
  return out;
}

/** The stored rules as an object of rule members only; absent or unreadable text gives {}. */
export function storedRules(text: string | null): Record<string, unknown> {
  const v = parse(text);
  return v && typeof v === "object" && !Array.isArray(v) ? ao2Rules(v as Record<string, unknown>) : {};
}

/**
 * The game's maps folder under its install folder, in the install folder's own separators
 * ("/" for a POSIX path, "\" otherwise), with no separator doubled.
 */
export function mapsDirOf(installDir: string): string {
  const base = installDir.replace(/[\\/]+$/, "");
  const sep = installDir.startsWith("/") ? "/" : "\\";
  return [base, "game", "csgo", "maps"].join(sep);
}

/** The opening settings of the ao2 engine: the stored rules, and the maps folder when the game is found. */
export function openingAo2Settings(
  rulesText: string | null,
  installDir: string | null | undefined,
): Record<string, unknown> {
  const out: Record<string, unknown> = { ...storedRules(rulesText) };
  if (installDir) out.mapsDir = mapsDirOf(installDir);
  return out;
}

export type Prob = ObserverProb;
export type Cut = ObserverCut;

export const LIVE_CARDS = 5;
export const CUT_CHIPS = 8;

/** The players shown as cards: highest `p` first, equal `p` in the reply's order, at most five. */
export function topProbs(probs: readonly Prob[], n = LIVE_CARDS): Prob[] {
  return probs
    .map((p, i) => ({ p, i }))
    .sort((a, b) => b.p.p - a.p.p || a.i - b.i)
    .slice(0, n)
    .map((x) => x.p);
}

/** The cuts shown as chips, newest first as the reply has them, at most eight. */
export const cutChips = (cuts: readonly Cut[], n = CUT_CHIPS): Cut[] => cuts.slice(0, n);

/** A score from 0 to 1 as a whole per cent. */
export const percent = (p: number): number => Math.round(p * 100);

/** The outline class of a team number: 3 is the counter-terrorists, anything else the terrorists. */
export const sideClass = (side: unknown): "side-ct" | "side-t" => (side === 3 ? "side-ct" : "side-t");

/** Seconds with two decimals and the language's sign for seconds, as the death-hold slider shows them. */
export const holdText = (s: number, seconds = "s"): string => `${s.toFixed(2)} ${seconds}`;

/** A tuning slider's value with its unit, as the language writes it. */
export const sliderText = (v: number, unit?: string): string => (unit ? `${v} ${unit}` : String(v));

export interface TuningRow {
  member: string;
  key: "switchMargin" | "minHold" | "confirmFrames" | "holdOverride" | "combatLock" | "duelDistance";
  min: number;
  max: number;
  step: number;
  unit?: "ms" | "u";
}

export const TUNING_ROWS: readonly TuningRow[] = [
  { member: "switchMargin", key: "switchMargin", min: 0.01, max: 0.5, step: 0.01 },
  { member: "minHoldMs", key: "minHold", min: 0, max: 5000, step: 50, unit: "ms" },
  { member: "switchConfirmFrames", key: "confirmFrames", min: 1, max: 15, step: 1 },
  { member: "holdOverrideProbability", key: "holdOverride", min: 0.5, max: 1, step: 0.01 },
  { member: "combatLockMs", key: "combatLock", min: 0, max: 5000, step: 50, unit: "ms" },
  { member: "duelDistanceThreshold", key: "duelDistance", min: 100, max: 2000, step: 50, unit: "u" },
];

/** The first non-empty text, or null. */
export const firstText = (...texts: unknown[]): string | null =>
  (texts.find((t) => typeof t === "string" && t !== "") as string | undefined) ?? null;
