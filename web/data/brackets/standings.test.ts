import { beforeEach, describe, expect, it } from "vitest";
import { updateMatch, type Match, type MatchInput } from "../../core/db/matches";
import type { StageSpec } from "./format";
import { groupStandings, isRoundComplete, stageStandings, swissStandings, type Standing } from "./standings";
import { freshDb, handRow, makeTournament, seeds } from "./testkit";
import { at } from "../../test/present";

beforeEach(freshDb);

const swiss: StageSpec = { kind: "swiss", teams: 4, bo: 3, winsToQualify: 3, lossesToEliminate: 3 };
const se: StageSpec = { kind: "single_elim", teams: 4, bo: 3 };

type Result = [string, string, number, number, Partial<MatchInput>?];

/** Rows of the tournament's stage 0 from `A-B 2:0` style results (the letters are team names). */
async function results(tournamentId: string, list: Result[]): Promise<Match[]> {
  const rows: Match[] = [];
  for (const [a, b, sa, sb, extra] of list) {
    rows.push(
      await handRow({
        tournamentId,
        stageId: 0,
        teamAId: `t-${a}`,
        teamBId: `t-${b}`,
        scoreA: sa,
        scoreB: sb,
        ...extra,
      }),
    );
  }
  return rows;
}

const brief = (s: Standing) => `${s.name} ${s.wins}-${s.losses} b${s.buchholz} ${s.status}`;

describe("counting a result", () => {
  it.each<[string, Result[], string[]]>([
    [
      "nothing finished yet: 0-0, by name",
      [["B", "A", 1, 0]],
      ["A 0-0 b0 active", "B 0-0 b0 active", "C 0-0 b0 active"],
    ],
    ["2:0 in a bo3 is a win for A", [["A", "B", 2, 0]], ["A 1-0 b0 active", "C 0-0 b0 active", "B 0-1 b1 active"]],
    ["2:2 in a bo3 goes to team B", [["A", "B", 2, 2]], ["B 1-0 b0 active", "C 0-0 b0 active", "A 0-1 b1 active"]],
    ["a bye is one win and no opponent", [["C", "C", 2, 0]], ["C 1-0 b0 active", "A 0-0 b0 active", "B 0-0 b0 active"]],
    [
      "a format without a target never counts",
      [["A", "B", 9, 0, { format: "bo9" as never }]],
      ["A 0-0 b0 active", "B 0-0 b0 active", "C 0-0 b0 active"],
    ],
    [
      "a live match does not count",
      [["A", "B", 0, 0, { startedAt: 5 }]],
      ["A 0-0 b0 active", "B 0-0 b0 active", "C 0-0 b0 active"],
    ],
    [
      "a team off the seed list gets no row but its opponent's result counts",
      [
        ["A", "X", 2, 0],
        ["X", "B", 2, 0],
      ],
      ["A 1-0 b0 active", "C 0-0 b0 active", "B 0-1 b0 active"],
    ],
  ])("%s", async (_, list, expected) => {
    const t = await makeTournament([swiss]);
    await results(t.id, list);
    expect((await swissStandings(t, 0, seeds(["A", "B", "C"]))).map(brief)).toEqual(expected);
  });

  it("a pair that met twice lists each other twice and counts the wins twice", async () => {
    const t = await makeTournament([swiss]);
    await results(t.id, [
      ["A", "B", 2, 0],
      ["B", "A", 2, 1],
      ["A", "C", 2, 0],
      ["B", "C", 2, 0],
    ]);
    const rows = await swissStandings(t, 0, seeds(["A", "B", "C"]));
    const a = rows.find((s) => s.name === "A")!;
    expect([...a.opponents].sort()).toEqual(["t-B", "t-B", "t-C"]);
    // B has 2 wins, met twice; C has none.
    expect(a.buchholz).toBe(4);
    expect(rows.map(brief)).toEqual(["A 2-1 b4 active", "B 2-1 b4 active", "C 0-2 b4 active"]);
  });

  it("only the tournament's rows of the stage count, from every round and group", async () => {
    const t = await makeTournament([swiss, swiss]);
    const other = await makeTournament([swiss]);
    await results(t.id, [
      ["A", "B", 2, 0, { roundId: 4, groupId: 3 }],
      ["A", "B", 2, 0, { stageId: 1 }],
    ]);
    await results(other.id, [["A", "B", 2, 0]]);
    expect((await swissStandings(t, 0, seeds(["A", "B"]))).map(brief)).toEqual(["A 1-0 b0 active", "B 0-1 b1 active"]);
  });
});

describe("Swiss status", () => {
  it("3-2 is qualified, 2-3 eliminated, 2-2 active, and a team at both thresholds qualified", async () => {
    const t = await makeTournament([{ ...swiss, winsToQualify: 3, lossesToEliminate: 3 }]);
    const results4: Result[] = [
      ["Q", "E", 2, 0],
      ["Q", "E", 2, 0],
      ["Q", "E", 2, 0],
      ["E", "Q", 2, 0],
      ["E", "Q", 2, 0],
      ["M", "N", 2, 0],
      ["M", "N", 2, 0],
      ["N", "M", 2, 0],
      ["N", "M", 2, 0],
    ];
    await results(t.id, results4);
    const rows = await swissStandings(t, 0, seeds(["E", "M", "N", "Q"]));
    expect(Object.fromEntries(rows.map((s) => [s.name, `${s.wins}-${s.losses} ${s.status}`]))).toEqual({
      Q: "3-2 qualified",
      E: "2-3 eliminated",
      M: "2-2 active",
      N: "2-2 active",
    });
    const both = await makeTournament([{ ...swiss, winsToQualify: 1, lossesToEliminate: 1 }]);
    await results(both.id, [
      ["A", "B", 2, 0],
      ["B", "A", 2, 0],
    ]);
    expect((await swissStandings(both, 0, seeds(["A", "B"]))).map((s) => s.status)).toEqual(["qualified", "qualified"]);
  });

  it("without thresholds nobody leaves; a threshold of 0 takes everyone", async () => {
    const loose = await makeTournament([{ kind: "swiss", teams: 2, bo: 1 }]);
    await results(loose.id, [["A", "B", 1, 0, { format: "bo1" }]]);
    expect((await swissStandings(loose, 0, seeds(["A", "B"]))).map((s) => s.status)).toEqual(["active", "active"]);
    const zero = await makeTournament([{ kind: "swiss", teams: 2, bo: 1, lossesToEliminate: 0 }]);
    expect((await swissStandings(zero, 0, seeds(["A", "B"]))).map((s) => s.status)).toEqual([
      "eliminated",
      "eliminated",
    ]);
  });

  it("ties on record, Buchholz and name keep the seed order; a correction brings a team back", async () => {
    const t = await makeTournament([swiss]);
    const r = at(await results(t.id, [["A", "B", 2, 0]]), 0, "result row");
    expect(
      (
        await swissStandings(t, 0, [
          { id: "x1", name: "Same" },
          { id: "x2", name: "Same" },
          { id: "x1", name: "Again" },
        ])
      ).map((s) => s.teamId),
    ).toEqual(["x1", "x2"]);
    expect(at(await swissStandings(t, 0, seeds(["A", "B"])), 0, "standing").wins).toBe(1);
    await updateMatch(r.id, { scoreA: 1 });
    expect((await swissStandings(t, 0, seeds(["A", "B"]))).map(brief)).toEqual(["A 0-0 b0 active", "B 0-0 b0 active"]);
  });
});

describe("stageStandings and groupStandings", () => {
  it.each([
    ["no format", null],
    ["a stage past the end", { preset: "custom", stages: [se] }],
  ])("%s gives no rows", async (_, format) => {
    const t = { ...(await makeTournament([se])), format };
    expect(await stageStandings(t, 1, seeds(2))).toEqual([]);
    expect(await swissStandings(t, 1, seeds(2))).toEqual([]);
  });

  it("an elimination stage names a team off the seed list by its id, with no Buchholz", async () => {
    const t = await makeTournament([se]);
    await results(t.id, [
      ["A", "X", 0, 2],
      ["X", "B", 2, 0],
    ]);
    expect((await stageStandings(t, 0, seeds(["A", "B"]))).map(brief)).toEqual([
      "t-X 2-0 b0 active",
      "A 0-1 b0 active",
      "B 0-1 b0 active",
    ]);
  });

  it("a Swiss stage goes through the Swiss standings", async () => {
    const t = await makeTournament([swiss]);
    await results(t.id, [["A", "X", 2, 0]]);
    expect((await stageStandings(t, 0, seeds(["A"]))).map(brief)).toEqual(["A 1-0 b0 active"]);
  });

  it("ranks one group from the matches it is given, teams off the list skipped", () => {
    const m = (a: string, b: string, sa: number, sb: number) =>
      ({ teamAId: a, teamBId: b, scoreA: sa, scoreB: sb, format: "bo1", startedAt: null }) as Match;
    const rows = groupStandings(
      [m("a", "b", 1, 0), m("c", "a", 1, 0), m("c", "z", 1, 0), m("b", "c", 0, 0)],
      [
        { id: "a", name: "Alpha" },
        { id: "b", name: "Beta" },
        { id: "c", name: "Gamma" },
      ],
    );
    expect(rows.map(brief)).toEqual(["Gamma 2-0 b0 active", "Alpha 1-1 b0 active", "Beta 0-1 b0 active"]);
  });
});

describe("isRoundComplete", () => {
  const m = (round: number, scoreA: number, extra: Partial<Match> = {}) =>
    ({
      stageId: 0,
      roundId: round,
      groupId: 0,
      teamAId: "a",
      teamBId: "b",
      scoreA,
      scoreB: 0,
      format: "bo3",
      startedAt: null,
      ...extra,
    }) as Match;

  it.each([
    ["no matches in the round", [m(1, 2)], false],
    ["five finished and one live", [m(0, 2), m(0, 2), m(0, 2), m(0, 2), m(0, 2), m(0, 1)], false],
    ["only a bye", [m(0, 2, { teamBId: "a", extra: "BYE" })], true],
    ["finished in any group, other stages ignored", [m(0, 2, { groupId: 3 }), m(0, 0, { stageId: 1 })], true],
  ])("%s: %s", (_, list, complete) => {
    expect(isRoundComplete(list, 0, 0)).toBe(complete);
  });
});
