// Rules of the match editor that are not layout: the form's values, the schedule, the time
// fields, the series score and reversing the teams.
import type { Match, MatchInput } from "../../core/db/matches";
import { emptyVetos, WINS_TO_WIN, type SeriesFormat, type VetoRow } from "../../core/db/vetos";

export type MatchFields = MatchInput;

export const MATCH_FORMATS: readonly { value: SeriesFormat; label: string }[] = [
  { value: "bo1", label: "BO1" },
  { value: "bo3", label: "BO3" },
  { value: "bo5", label: "BO5" },
  { value: "bo7", label: "BO7" },
];

const NEW_MATCH: Readonly<MatchFields> = Object.freeze({
  tournamentId: null,
  teamAId: "",
  teamBId: "",
  format: "bo3",
  vetos: [],
  scoreA: 0,
  scoreB: 0,
  scheduledAt: null,
  startedAt: null,
  endedAt: null,
  extra: "",
  stageId: null,
  groupId: null,
  roundId: null,
  matchNumber: null,
  bracketMatchId: null,
});

const FIELD_KEYS = Object.keys(NEW_MATCH) as (keyof MatchFields)[];

/** The form of a new match, or of `match` with every field it lacks taken from a new one. */
export function initialMatchFields(match: Match | null): MatchFields {
  const out = { ...NEW_MATCH, vetos: emptyVetos() } as Record<keyof MatchFields, unknown>;
  if (match) {
    for (const k of FIELD_KEYS) {
      const v = (match as unknown as Record<string, unknown>)[k];
      if (v !== undefined) out[k] = k === "vetos" ? (v as VetoRow[]).map((r) => ({ ...r })) : v;
    }
  }
  return out as unknown as MatchFields;
}

/** The most a series score can reach in `format`; a format of none of the four counts as bo1. */
export function seriesMax(format: string): number {
  return (WINS_TO_WIN as Record<string, number | undefined>)[format] ?? WINS_TO_WIN.bo1;
}

export const stepDown = (value: number): number => Math.max(0, value - 1);
export const stepUp = (value: number, max: number): number => Math.min(max, value + 1);

/**
 * Both teams change places. Everything stays with its team: the series score and each map's
 * rounds (kept by place) are swapped, while a map's picker and winner (kept by team id) stay, so
 * a map won 13:11 is still won by the team with 13.
 */
export function reverseTeams(f: MatchFields): MatchFields {
  return {
    ...f,
    teamAId: f.teamBId,
    teamBId: f.teamAId,
    scoreA: f.scoreB,
    scoreB: f.scoreA,
    vetos: f.vetos.map((v) => ({ ...v, scoreA: v.scoreB, scoreB: v.scoreA })),
  };
}

export type TeamsError = "bothRequired" | "mustDiffer";

/**
 * What stops a save because of the teams. The same team on both sides is refused unless the
 * match was stored that way (a bye), and stays so.
 */
export function teamsError(
  f: Pick<MatchFields, "teamAId" | "teamBId">,
  opened: Pick<Match, "teamAId" | "teamBId"> | null,
): TeamsError | null {
  if (!f.teamAId || !f.teamBId) return "bothRequired";
  if (f.teamAId === f.teamBId) {
    const bye = !!opened && opened.teamAId === opened.teamBId && opened.teamAId === f.teamAId;
    if (!bye) return "mustDiffer";
  }
  return null;
}

export interface Schedule {
  /** Epoch ms of 12:00 local time on the day, or null. */
  day: number | null;
  hours: number | null;
  minutes: number | null;
}

/** The day (at local noon) and the local hour and minute of a scheduled time; all none for null or 0. */
export function splitSchedule(scheduledAt: number | null): Schedule {
  if (!scheduledAt) return { day: null, hours: null, minutes: null };
  const d = new Date(scheduledAt);
  return {
    day: new Date(d.getFullYear(), d.getMonth(), d.getDate(), 12, 0, 0, 0).getTime(),
    hours: d.getHours(),
    minutes: d.getMinutes(),
  };
}

/** The scheduled time of a day and a time of day; a day alone is 12:00, a time alone is dropped. */
export function joinSchedule({ day, hours, minutes }: Schedule): number | null {
  if (day === null) return null;
  const d = new Date(day);
  if (hours === null) d.setHours(12, 0, 0, 0);
  else d.setHours(hours, minutes ?? 0, 0, 0);
  return d.getTime();
}

/** A typed time field's value: its whole part held within 0..max, 0 when it is not a number. */
export function boundTimeValue(text: string, max: number): number {
  const n = Math.trunc(Number(text));
  if (Number.isNaN(n)) return 0;
  return Math.min(max, Math.max(0, n));
}

export type TimeValue = Pick<Schedule, "hours" | "minutes">;

/** The time after the hours field was committed with `text`; emptied, the whole time goes. */
export function typedHours(text: string, t: TimeValue): TimeValue {
  if (text.trim() === "") return { hours: null, minutes: null };
  return { hours: boundTimeValue(text, 23), minutes: t.minutes ?? 0 };
}

/** The time after the minutes field was committed with `text`; emptied, the hours stay. */
export function typedMinutes(text: string, t: TimeValue): TimeValue {
  if (text.trim() === "") return { hours: t.hours, minutes: null };
  return { hours: t.hours ?? 0, minutes: boundTimeValue(text, 59) };
}
