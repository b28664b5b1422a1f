// A tournament's format: its stages in playing order, the ready-made formats, the edits the
// format editor offers, and the match-count estimate shown beside a format. A stage is addressed
// everywhere by its index in `stages`, which is also the `stageId` of its match rows.

export type StageKind = "single_elim" | "double_elim" | "round_robin" | "swiss";
export const STAGE_KINDS: readonly StageKind[] = ["single_elim", "double_elim", "round_robin", "swiss"];

/** One stage. Numbers are stored as written and not checked: every reader applies its fallback. */
export interface StageSpec {
  kind: StageKind;
  teams: number;
  bo: number;
  finalBo?: number;
  rounds?: number;
  winsToQualify?: number;
  lossesToEliminate?: number;
  advance?: number;
  groupCount?: number;
  advancePerGroup?: number;
  seedFrom?: string;
}

export interface TournamentFormat {
  /** The preset the format was taken from, or "custom" once edited. */
  preset: string;
  stages: StageSpec[];
}

export interface FormatPreset {
  id: string;
  label: string;
  description: string;
  format: TournamentFormat;
}

export type MatchFormat = "bo1" | "bo3" | "bo5";

const DEFAULTS: Record<StageKind, Omit<StageSpec, "kind">> = {
  single_elim: { teams: 8, bo: 3, finalBo: 5 },
  double_elim: { teams: 8, bo: 3, finalBo: 5 },
  round_robin: { teams: 4, bo: 1 },
  swiss: { teams: 16, bo: 3, rounds: 5, winsToQualify: 3, lossesToEliminate: 3, advance: 8 },
};

export function isStageKind(kind: unknown): kind is StageKind {
  return typeof kind === "string" && (STAGE_KINDS as readonly string[]).includes(kind);
}

/**
 * Whether a stage hands teams on to a stage after it: a Swiss with an `advance`, a round robin in
 * groups (each group sends at least one team on) or with an `advance`. Such a stage never ends a
 * tournament, even when it is the last one left (the stage after it was removed before it was built).
 */
export function sendsTeamsOn(stage: Pick<StageSpec, "kind" | "advance" | "groupCount">): boolean {
  if (stage.kind === "swiss") return (stage.advance ?? 0) > 0;
  if (stage.kind === "round_robin") return (stage.advance ?? 0) > 0 || (stage.groupCount ?? 1) > 1;
  return false;
}

/** The spec of a new stage of `kind`; nothing for a text that is not a stage kind. */
export function stageDefaults(kind: string): StageSpec | undefined {
  if (!isStageKind(kind)) return undefined;
  return { kind, ...DEFAULTS[kind] };
}

function preset(id: string, label: string, description: string, stages: StageSpec[]): FormatPreset {
  return { id, label, description, format: { preset: id, stages } };
}

export const FORMAT_PRESETS: readonly FormatPreset[] = [
  preset("se_bo3_8", "Single Elimination · BO3 · 8 teams", "Quarter-finals → semi-finals → grand final (BO5).", [
    { kind: "single_elim", teams: 8, bo: 3, finalBo: 5 },
  ]),
  preset("se_bo3_16", "Single Elimination · BO3 · 16 teams", "Round of 16 → quarter → semi → grand final (BO5).", [
    { kind: "single_elim", teams: 16, bo: 3, finalBo: 5 },
  ]),
  preset("de_bo3_8", "Double Elimination · BO3 · 8 teams", "Upper + lower bracket, grand final BO5.", [
    { kind: "double_elim", teams: 8, bo: 3, finalBo: 5 },
  ]),
  preset("rr_bo1_4", "Round Robin · BO1 · 4 teams", "Every team plays every other once (group of 4).", [
    { kind: "round_robin", teams: 4, bo: 1 },
  ]),
  preset("rr_bo3_6", "Round Robin · BO3 · 6 teams", "Every team plays every other once, BO3 each match.", [
    { kind: "round_robin", teams: 6, bo: 3 },
  ]),
  preset(
    "swiss_8_to_playoff",
    "Swiss + Playoffs · 16 → top 8 SE BO3 (final BO5)",
    "Swiss-Buchholz 16 teams BO3 (3 wins qualify, 3 losses eliminated), top 8 to single-elim BO3 playoffs (BO5 final).",
    [
      { kind: "swiss", teams: 16, bo: 3, rounds: 5, winsToQualify: 3, lossesToEliminate: 3, advance: 8 },
      { kind: "single_elim", teams: 8, bo: 3, finalBo: 5, seedFrom: "stage:0:standings" },
    ],
  ),
];

/** The match format of a best-of number: 5 and 3 as themselves, anything else one map. */
export function toMatchFormat(bo: unknown): MatchFormat {
  if (bo === 5) return "bo5";
  if (bo === 3) return "bo3";
  return "bo1";
}

/** How many matches the format needs; elimination counts, every round-robin pairing, Swiss rounds. */
export function estimateMatchCount(format: TournamentFormat | null | undefined): number {
  if (!format) return 0;
  let total = 0;
  for (const stage of format.stages ?? []) {
    const teams = stage.teams;
    switch (stage.kind) {
      case "single_elim":
        total += Math.max(0, teams - 1);
        break;
      case "double_elim":
        total += Math.max(0, 2 * teams - 2);
        break;
      case "round_robin":
        total += Math.max(0, (teams * (teams - 1)) / 2);
        break;
      case "swiss":
        if (stage.rounds) total += Math.trunc((teams * stage.rounds) / 2);
        break;
    }
  }
  return total;
}

// Edits of the format editor. Each gives a new format; every edit but picking a preset makes the
// format "custom".

function copyFormat(format: TournamentFormat): TournamentFormat {
  return JSON.parse(JSON.stringify(format)) as TournamentFormat;
}

/** The preset's format, or nothing for an id that is no preset. */
export function presetFormat(id: string): TournamentFormat | undefined {
  const found = FORMAT_PRESETS.find((p) => p.id === id);
  return found ? copyFormat(found.format) : undefined;
}

export function addStage(format: TournamentFormat | null | undefined, kind: StageKind): TournamentFormat {
  const added = stageDefaults(kind)!;
  return { preset: "custom", stages: [...(format ? copyFormat(format).stages : []), added] };
}

export function removeStage(format: TournamentFormat, index: number): TournamentFormat {
  return { preset: "custom", stages: copyFormat(format).stages.filter((_, i) => i !== index) };
}

/** Swaps stage `index` with its neighbour above (-1) or below (+1); past either end nothing moves. */
export function moveStage(format: TournamentFormat, index: number, direction: -1 | 1): TournamentFormat {
  const stages = copyFormat(format).stages;
  const other = index + direction;
  const a = stages[index];
  const b = stages[other];
  if (a && b) {
    stages[index] = b;
    stages[other] = a;
  }
  return { preset: "custom", stages };
}

/** The new kind's defaults with the old `teams` and `bo`; every other old key is dropped. */
export function changeStageKind(format: TournamentFormat, index: number, kind: StageKind): TournamentFormat {
  const stages = copyFormat(format).stages;
  const old = stages[index];
  if (old) stages[index] = { ...stageDefaults(kind)!, teams: old.teams, bo: old.bo };
  return { preset: "custom", stages };
}

export function changeStageFields(
  format: TournamentFormat,
  index: number,
  fields: Partial<StageSpec>,
): TournamentFormat {
  const stages = copyFormat(format).stages;
  const stage = stages[index];
  if (stage) {
    const changed = { ...stage, ...fields };
    // A stage sends on no more teams than it has: a smaller stage brings its target down with it.
    if (changed.advance !== undefined && changed.advance > changed.teams) changed.advance = changed.teams;
    if (changed.advancePerGroup !== undefined && changed.advancePerGroup > changed.teams)
      changed.advancePerGroup = changed.teams;
    stages[index] = changed;
  }
  return { preset: "custom", stages };
}
