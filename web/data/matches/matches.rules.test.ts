// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Match } from "../../core/db/matches";
import type { Team } from "../../core/db/teams";
import type { Tournament } from "../../core/db/tournaments";
import { emptyVetos } from "../../core/db/vetos";
import {
  byId,
  filterMatches,
  isStaleActive,
  nextActiveId,
  scoreCell,
  sidesOf,
  stagePlace,
  type MatchTab,
} from "./matches.rules";

const team = (id: string, name: string, tag: string) => ({ id, name, tag, color: "#7c3aed" }) as Team;
const teams = byId([
  team("t1", "Quartz Otters", "QRTZ"),
  team("t2", "Night Owls", ""),
  team("t3", "Iron Lynx", "LYNX"),
]);
const tournaments = byId([{ id: "c1", name: "Nordic Masters", shortCode: "NM26" } as Tournament]);

let n = 0;
function match(over: Partial<Match>): Match {
  n++;
  return {
    id: `m${n}`,
    tournamentId: null,
    teamAId: "t1",
    teamBId: "t2",
    format: "bo3",
    vetos: emptyVetos(),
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
    createdAt: n,
    updatedAt: n,
    ...over,
  };
}

const finished = match({ id: "final", scoreA: 2, scoreB: 1, tournamentId: "c1" });
const level = match({ id: "level", scoreA: 1, scoreB: 1, teamAId: "t3" });
const started = match({ id: "started", startedAt: 1234, teamBId: "t3", extra: "Owls notes" });
const upcoming = match({ id: "upcoming", teamAId: "gone", teamBId: "t3", format: "bo5" });
const slot = match({ id: "slot", teamAId: "", teamBId: "" });
const all = [finished, level, started, upcoming, slot];

describe("filter", () => {
  it.each<{ name: string; tab: MatchTab; search: string; want: string[] }>([
    {
      name: "all, no search: every match in the given order",
      tab: "all",
      search: "",
      want: ["final", "level", "started", "upcoming", "slot"],
    },
    { name: "bo3 at 2:1 is past", tab: "completed", search: "", want: ["final"] },
    { name: "bo3 at 1:1 and one started at 0:0 are live", tab: "live", search: "", want: ["level", "started"] },
    { name: "scheduled", tab: "scheduled", search: "", want: ["upcoming", "slot"] },
    { name: "blanks alone search nothing", tab: "live", search: "   ", want: ["level", "started"] },
    { name: "by name, without regard to case", tab: "all", search: "  NIGHT ", want: ["final", "level"] },
    { name: "by tag", tab: "all", search: "lynx", want: ["level", "started", "upcoming"] },
    { name: "by tournament short code", tab: "all", search: "nm26", want: ["final"] },
    { name: "by tournament name", tab: "all", search: "nordic", want: ["final"] },
    { name: "a missing team is not found by its id; notes are not searched", tab: "all", search: "gone", want: [] },
    { name: "notes are not searched", tab: "all", search: "notes", want: [] },
    { name: "format is not searched", tab: "all", search: "bo5", want: [] },
    { name: "tab and search together", tab: "completed", search: "lynx", want: [] },
  ])("$name", ({ tab, search, want }) => {
    expect(filterMatches(all, teams, tournaments, tab, search).map((m) => m.id)).toEqual(want);
  });
});

describe("row cells", () => {
  it.each([
    { name: "scheduled: no score", m: upcoming, want: null },
    { name: "started at 0:0", m: started, want: { a: 0, b: 0, lead: null } },
    { name: "2:1, team A leads", m: finished, want: { a: 2, b: 1, lead: "a" } },
    { name: "equal", m: level, want: { a: 1, b: 1, lead: null } },
    { name: "team B leads", m: match({ scoreA: 0, scoreB: 1 }), want: { a: 0, b: 1, lead: "b" } },
  ])("score: $name", ({ m, want }) => expect(scoreCell(m)).toEqual(want));

  it("sides: team A on CT until swapped", () => {
    expect(sidesOf(false)).toEqual({ a: "ct", b: "t" });
    expect(sidesOf(true)).toEqual({ a: "t", b: "ct" });
  });
});

describe("active match", () => {
  it.each([
    { name: "a stored id without its match is stale", active: "deleted", want: true },
    { name: "a listed match", active: "level", want: false },
    { name: "none", active: null, want: false },
    { name: "the empty text", active: "", want: false },
  ])("$name", ({ active, want }) => expect(isStaleActive(active, all)).toBe(want));

  it.each([
    { name: "another row becomes active", active: "level", row: "final", want: "final" },
    { name: "the active row stops", active: "level", row: "level", want: null },
    { name: "from none", active: null, row: "slot", want: "slot" },
  ])("broadcast button: $name", ({ active, row, want }) => expect(nextActiveId(active, row)).toBe(want));
});

describe("stagePlace", () => {
  const cup = { format: { stages: [{ kind: "single_elim" }, { kind: "double_elim" }] } };
  it.each<[Partial<Match>, ReturnType<typeof stagePlace>]>([
    [{ stageId: null }, null],
    [
      { stageId: 0, groupId: 0, roundId: 2 },
      { stage: 1, round: 3, group: null },
    ],
    [
      { stageId: 1, groupId: 0, roundId: 0 },
      { stage: 2, round: 1, group: null },
    ],
    [
      { stageId: 1, groupId: 1, roundId: 3 },
      { stage: 2, round: 4, group: "lower" },
    ],
    [
      { stageId: 1, groupId: 2, roundId: 0 },
      { stage: 2, round: 1, group: "grandFinal" },
    ],
  ])("%o", (m, want) => expect(stagePlace({ stageId: null, groupId: 0, roundId: 0, ...m }, cup)).toEqual(want));
});
