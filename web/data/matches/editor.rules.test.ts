// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Match } from "../../core/db/matches";
import { emptyVetos } from "../../core/db/vetos";
import {
  boundTimeValue,
  initialMatchFields,
  joinSchedule,
  reverseTeams,
  seriesMax,
  splitSchedule,
  stepDown,
  stepUp,
  teamsError,
  typedHours,
  typedMinutes,
  type MatchFields,
} from "./editor.rules";
import { at as nth } from "../../test/present";

// A zone with clock changes: 29 March 2026 is the day Berlin moves to summer time.
process.env.TZ = "Europe/Berlin";

// Local times, so the tables hold in any time zone the tests run in.
const at = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0, ms = 0) =>
  new Date(y, mo - 1, d, h, mi, s, ms).getTime();
const noon = at(2026, 3, 14, 12);

describe("joinSchedule and splitSchedule", () => {
  it.each([
    { name: "day and time", day: noon, hours: 18, minutes: 30, want: at(2026, 3, 14, 18, 30) },
    { name: "day only is 12:00", day: noon, hours: null, minutes: null, want: noon },
    {
      name: "hours without minutes are on the full hour",
      day: noon,
      hours: 9,
      minutes: null,
      want: at(2026, 3, 14, 9),
    },
    { name: "midnight", day: noon, hours: 0, minutes: 0, want: at(2026, 3, 14, 0, 0) },
    {
      name: "the day the clocks change",
      day: at(2026, 3, 29, 12),
      hours: 20,
      minutes: 15,
      want: at(2026, 3, 29, 20, 15),
    },
    { name: "time only is dropped", day: null, hours: 18, minutes: 30, want: null },
    { name: "nothing", day: null, hours: null, minutes: null, want: null },
  ])("join: $name", ({ day, hours, minutes, want }) => {
    expect(joinSchedule({ day, hours, minutes })).toBe(want);
  });

  it.each([
    { name: "a time with seconds", at: at(2026, 3, 14, 18, 30, 42, 500), want: { day: noon, hours: 18, minutes: 30 } },
    { name: "just after midnight", at: at(2026, 3, 14, 0, 5), want: { day: noon, hours: 0, minutes: 5 } },
    { name: "null", at: null, want: { day: null, hours: null, minutes: null } },
    { name: "0 is no time", at: 0, want: { day: null, hours: null, minutes: null } },
  ])("split: $name", ({ at: value, want }) => {
    expect(splitSchedule(value)).toEqual(want);
  });

  it("a day saved without a time opens again at 12:00", () => {
    expect(splitSchedule(joinSchedule({ day: noon, hours: null, minutes: null }))).toEqual({
      day: noon,
      hours: 12,
      minutes: 0,
    });
  });
});

describe("time fields", () => {
  it.each([
    ["24", 23, 23],
    ["75", 59, 59],
    ["7.9", 23, 7],
    ["-4", 23, 0],
    ["abc", 59, 0],
    ["NaN", 23, 0],
    ["08", 23, 8],
  ])("%s held to 0..%i is %i", (text, max, want) => {
    expect(boundTimeValue(text, max)).toBe(want);
  });

  it.each([
    { name: "hours into an empty time set minutes 0", field: "h", text: "18", from: [null, null], want: [18, 0] },
    { name: "hours keep the minutes", field: "h", text: "9", from: [18, 45], want: [9, 45] },
    { name: "emptied hours empty the minutes too", field: "h", text: "", from: [18, 45], want: [null, null] },
    { name: "minutes into an empty time set hours 0", field: "m", text: "15", from: [null, null], want: [0, 15] },
    { name: "emptied minutes keep the hours", field: "m", text: "", from: [18, 45], want: [18, null] },
    { name: "75 minutes are 59", field: "m", text: "75", from: [18, 0], want: [18, 59] },
  ] as const)("$name", ({ field, text, from, want }) => {
    const t = { hours: from[0], minutes: from[1] };
    const out = field === "h" ? typedHours(text, t) : typedMinutes(text, t);
    expect([out.hours, out.minutes]).toEqual(want);
  });
});

describe("series score", () => {
  it.each([
    ["bo1", 1],
    ["bo3", 2],
    ["bo5", 3],
    ["bo7", 4],
    ["bo9", 1],
    ["", 1],
  ])("the most in %j is %i", (format, want) => {
    expect(seriesMax(format)).toBe(want);
    expect(Number.isNaN(stepUp(0, seriesMax(format)))).toBe(false);
  });

  it("stops at the format's wins and at 0; a score above a smaller format's maximum comes down to it with plus", () => {
    expect(stepUp(2, seriesMax("bo3"))).toBe(2);
    expect(stepDown(0)).toBe(0);
    expect(stepUp(3, seriesMax("bo3"))).toBe(2);
    expect(stepDown(3)).toBe(2);
  });
});

const A = "team-a";
const B = "team-b";

function form(): MatchFields {
  const vetos = emptyVetos();
  vetos[0] = { pickerId: A, map: "de_ancient", type: "ban", winnerId: null, scoreA: 0, scoreB: 0, opponentSide: null };
  vetos[2] = { pickerId: B, map: "de_dust2", type: "pick", winnerId: A, scoreA: 13, scoreB: 9, opponentSide: "ct" };
  vetos[3] = {
    pickerId: "gone-team",
    map: "de_inferno",
    type: "pick",
    winnerId: B,
    scoreA: 7,
    scoreB: 13,
    opponentSide: "t",
  };
  vetos[6] = {
    pickerId: null,
    map: "de_nuke",
    type: "decider",
    winnerId: null,
    scoreA: 4,
    scoreB: 2,
    opponentSide: null,
  };
  return { ...initialMatchFields(null), teamAId: A, teamBId: B, scoreA: 1, scoreB: 1, vetos };
}

describe("reverse teams", () => {
  it("swaps teams, series and map scores; pickers, winners and sides stay with their team", () => {
    const r = reverseTeams(form());
    expect([r.teamAId, r.teamBId, r.scoreA, r.scoreB]).toEqual([B, A, 1, 1]);
    expect(r.vetos.map((v) => [v.pickerId, v.winnerId, v.scoreA, v.scoreB, v.map, v.type, v.opponentSide])).toEqual([
      [A, null, 0, 0, "de_ancient", "ban", null],
      [null, null, 0, 0, "", "ban", null],
      [B, A, 9, 13, "de_dust2", "pick", "ct"],
      ["gone-team", B, 13, 7, "de_inferno", "pick", "t"],
      [null, null, 0, 0, "", "ban", null],
      [null, null, 0, 0, "", "ban", null],
      [null, null, 2, 4, "de_nuke", "decider", null],
    ]);
    // The winner of each map is still the team with more rounds on it.
    const rounds = (v: (typeof r.vetos)[number]) =>
      v.winnerId === r.teamAId ? v.scoreA - v.scoreB : v.scoreB - v.scoreA;
    expect([rounds(nth(r.vetos, 2, "veto")), rounds(nth(r.vetos, 3, "veto"))]).toEqual([4, 6]);
  });

  it("twice gives back the form as it was, veto rows included", () => {
    const f = { ...form(), scoreA: 2, scoreB: 0 };
    expect(reverseTeams(reverseTeams(f))).toEqual(f);
  });
});

describe("teams check", () => {
  const stored = (a: string, b: string) => ({ teamAId: a, teamBId: b }) as Pick<Match, "teamAId" | "teamBId">;
  it.each([
    { name: "both set and different", f: [A, B], opened: null, want: null },
    { name: "team B empty", f: [A, ""], opened: null, want: "bothRequired" },
    { name: "both empty", f: ["", ""], opened: null, want: "bothRequired" },
    { name: "the same team twice", f: [A, A], opened: null, want: "mustDiffer" },
    { name: "made the same in an edit", f: [A, A], opened: stored(A, B), want: "mustDiffer" },
    { name: "a stored bye saved again", f: [A, A], opened: stored(A, A), want: null },
    { name: "a bye changed to another team twice", f: [B, B], opened: stored(A, A), want: "mustDiffer" },
    { name: "an empty bracket slot", f: ["", ""], opened: stored("", ""), want: "bothRequired" },
  ] as const)("$name", ({ f, opened, want }) => {
    expect(teamsError({ teamAId: f[0], teamBId: f[1] }, opened)).toBe(want);
  });
});

describe("the form of an edited match", () => {
  it("carries the fields it does not show; a field the match lacks takes the new-match value", () => {
    const match = {
      id: "m1",
      tournamentId: "t1",
      teamAId: A,
      teamBId: B,
      format: "bo5",
      vetos: emptyVetos(),
      scoreA: 1,
      scoreB: 2,
      scheduledAt: 5,
      startedAt: 6,
      endedAt: 7,
      stageId: 0,
      groupId: 1,
      roundId: 2,
      matchNumber: 3,
      bracketMatchId: 44,
      createdAt: 1,
      updatedAt: 2,
    } as unknown as Match;
    const f = initialMatchFields(match);
    expect(f).toEqual({
      tournamentId: "t1",
      teamAId: A,
      teamBId: B,
      format: "bo5",
      vetos: emptyVetos(),
      scoreA: 1,
      scoreB: 2,
      scheduledAt: 5,
      startedAt: 6,
      endedAt: 7,
      extra: "",
      stageId: 0,
      groupId: 1,
      roundId: 2,
      matchNumber: 3,
      bracketMatchId: 44,
    });
    expect(f.vetos[0]).not.toBe(match.vetos[0]);
    expect(initialMatchFields(null)).toMatchObject({
      format: "bo3",
      teamAId: "",
      tournamentId: null,
      vetos: emptyVetos(),
    });
  });
});
