// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Match } from "../../core/db/matches";
import type { StageSpec } from "../brackets/format";
import type { Standing } from "../brackets/standings";
import {
  cardState,
  clampNumber,
  fewestSeeds,
  generationSeeds,
  groupTitle,
  pairingClick,
  pairingFormShown,
  pairingView,
  roundsRefusedBy,
  seedList,
  stageLayout,
  stageReady,
  swissRounds,
  teamsOut,
  toggleSeed,
  typedNumber,
  withRecordedSeed,
} from "./bracket.rules";

type Row = Pick<
  Match,
  | "teamAId"
  | "teamBId"
  | "scoreA"
  | "scoreB"
  | "format"
  | "startedAt"
  | "extra"
  | "stageId"
  | "groupId"
  | "roundId"
  | "matchNumber"
>;
const row = (over: Partial<Row>): Row => ({
  teamAId: "a",
  teamBId: "b",
  scoreA: 0,
  scoreB: 0,
  format: "bo3",
  startedAt: null,
  extra: "",
  stageId: 0,
  groupId: 0,
  roundId: 0,
  matchNumber: 0,
  ...over,
});
const standing = (
  teamId: string,
  wins: number,
  losses: number,
  opponents: string[] = [],
  status: Standing["status"] = "active",
): Standing => ({ teamId, name: teamId, wins, losses, buchholz: 0, opponents, status });

describe("stage gate", () => {
  const done = row({ scoreA: 2 });
  const qualified = (n: number) =>
    Array.from({ length: 16 }, (_, i) => standing(`t${i}`, 3, 0, [], i < n ? "qualified" : "active"));
  it.each([
    ["the first stage is always ready", 0, undefined, [], [], 8, true],
    ["after Swiss: 8 qualified for an advance of 8", 1, "swiss", qualified(8), [], 8, true],
    ["after Swiss: 7 qualified for an advance of 8", 1, "swiss", qualified(7), [], 8, false],
    ["after Swiss: more qualified than needed", 1, "swiss", qualified(9), [], 8, true],
    ["after an elimination: every match finished", 1, "single_elim", [], [done, done], 4, true],
    ["after an elimination: one match still live", 1, "single_elim", [], [done, row({ scoreA: 1 })], 4, false],
    [
      "after an elimination: an empty slot counts as unfinished",
      1,
      "round_robin",
      [],
      [done, row({ teamBId: "" })],
      4,
      false,
    ],
    ["after an elimination without matches", 1, "double_elim", [], [], 4, false],
  ] as const)("%s", (_, idx, kind, standings, matches, count, want) => {
    expect(stageReady(idx, kind ? { kind } : undefined, standings, matches, count)).toBe(want);
  });
});

describe("Swiss blocks", () => {
  const at = (...rounds: number[]) => rounds.map((roundId) => ({ roundId }));
  it.each([
    ["no match: one block, round 1 offered", { rounds: 5 }, at(), [0], 0, 0],
    [
      "rounds 0 and 2 of 5: four blocks, two rounds played, round 4 offered",
      { rounds: 5 },
      at(0, 0, 2),
      [0, 1, 2, 3],
      2,
      3,
    ],
    ["the last planned round has a match: no button", { rounds: 3 }, at(0, 1, 2), [0, 1, 2], 3, null],
    ["matches beyond the plan are counted but get no block", { rounds: 2 }, at(0, 1, 4), [0, 1], 3, null],
    ["no planned rounds means five", {}, at(0), [0, 1], 1, 1],
    ["a match without a round is in none", { rounds: 5 }, [{ roundId: null }], [0], 0, 0],
  ])("%s", (_, stage: { rounds?: number }, matches, shown, played, next) => {
    expect(swissRounds(stage, matches)).toEqual({ planned: stage.rounds ?? 5, shown, played, next });
  });
});

describe("pairing form", () => {
  const pool = ["a", "b", "c", "d", "e", "f"].map((id) => ({ id }));
  const standings = [
    standing("a", 1, 0, ["b"]),
    standing("b", 0, 1, ["a"]),
    standing("c", 1, 0, ["d"]),
    standing("d", 0, 1, ["c"]),
    standing("e", 3, 0, [], "qualified"),
    standing("f", 1, 0, ["x"]),
  ];
  const chips = (roundNum: number, picked: string | null, paired: [string, string][] = []) =>
    Object.fromEntries(
      pairingView(
        pool,
        paired.map(([teamAId, teamBId]) => ({ teamAId, teamBId })),
        standings,
        roundNum,
        picked,
        false,
      ).chips.map((c) => [c.team.id, `${c.state.kind}${c.disabled ? " (off)" : ""}`]),
    );

  it.each([
    [
      "nothing picked: all but the locked team are free",
      1,
      null,
      [],
      { a: "free", b: "free", c: "free", d: "free", e: "locked (off)", f: "free" },
    ],
    [
      "after round 0 only the same record, without past opponents",
      1,
      "a",
      [],
      { a: "picked", b: "invalid (off)", c: "free", d: "invalid (off)", e: "locked (off)", f: "free" },
    ],
    [
      "round 0 allows any record",
      0,
      "b",
      [],
      { a: "invalid (off)", b: "picked", c: "free", d: "free", e: "locked (off)", f: "free" },
    ],
    [
      "a paired team is paired, not invalid",
      1,
      "a",
      [["c", "f"]],
      { a: "picked", b: "invalid (off)", c: "paired (off)", d: "invalid (off)", e: "locked (off)", f: "paired (off)" },
    ],
  ] as const)("%s", (_, roundNum, picked, paired, want) => {
    expect(chips(roundNum, picked, paired as unknown as [string, string][])).toEqual(want);
  });

  it("a locked team that is also paired reads as locked first", () => {
    const view = pairingView(pool, [{ teamAId: "e", teamBId: "a" }], standings, 1, "c", false);
    const e = view.chips.find((c) => c.team.id === "e")!;
    expect(e.state.kind).toBe("locked");
    expect(e.classes).toEqual(["used", "locked", "locked-qualified"]);
  });

  it("the record tooltip names both records", () => {
    const view = pairingView(pool, [], standings, 2, "b", false);
    expect(view.chips.find((c) => c.team.id === "c")!.state).toEqual({
      kind: "invalid",
      reason: "record",
      record: "1-0",
      picked: "0-1",
    });
  });

  it("counts unpaired teams, locked ones among them; two locked left are not clickable", () => {
    const view = pairingView(
      pool,
      [
        { teamAId: "a", teamBId: "b" },
        { teamAId: "c", teamBId: "d" },
      ],
      [...standings.slice(0, 4), standing("e", 3, 0, [], "qualified"), standing("f", 0, 3, [], "eliminated")],
      1,
      null,
      false,
    );
    expect(view.unpaired).toBe(2);
    expect(view.chips.filter((c) => !c.disabled)).toEqual([]);
  });

  it.each([
    ["the first click picks", null, "a", { pick: "a", pair: null }],
    ["a click on the picked team drops it", "a", "a", { pick: null, pair: null }],
    ["another click hands up the pair, picked first", "a", "c", { pick: null, pair: ["a", "c"] }],
  ])("%s", (_, picked, clicked, want) => {
    const chip = pairingView(pool, [], standings, 1, picked, false).chips.find((c) => c.team.id === clicked)!;
    expect(pairingClick(chip, picked, false)).toEqual(want);
  });
});

describe("elimination panels", () => {
  it.each([
    ["single: one loss is out", "single_elim", [row({ scoreA: 2 })], ["b"]],
    ["double: one loss is not out", "double_elim", [row({ scoreA: 2 })], []],
    ["double: two losses are out", "double_elim", [row({ scoreA: 2 }), row({ teamAId: "c", scoreA: 2 })], ["b"]],
    ["equal final scores count as a loss of team A", "single_elim", [row({ scoreA: 2, scoreB: 2 })], ["a"]],
    ["a round robin puts nobody out", "round_robin", [row({ scoreA: 2 }), row({ scoreA: 2 })], []],
    ["unfinished matches do not count", "single_elim", [row({ scoreA: 1 })], []],
    ["a bye is no loss", "single_elim", [row({ teamBId: "a", scoreA: 2, extra: "BYE" })], []],
  ] as const)("%s", (_, kind, matches, out) => {
    expect([...teamsOut(kind, matches)]).toEqual(out);
  });

  const empty = [row({ teamAId: "", teamBId: "" })];
  it.each([
    ["single elim, round 1", "single_elim", 0, 0, empty, true],
    ["single elim, round 2", "single_elim", 0, 1, empty, false],
    ["double elim, upper round 1", "double_elim", 0, 0, empty, true],
    ["double elim, lower round 1", "double_elim", 1, 0, empty, false],
    ["round robin, any round", "round_robin", 1, 2, empty, true],
    ["no empty slot", "single_elim", 0, 0, [row({})], false],
    ["no match", "round_robin", 0, 0, [], false],
  ] as const)("pairing form: %s", (_, kind, group, round, matches, want) => {
    expect(pairingFormShown(kind, group, round, matches)).toBe(want);
  });

  it("lays out groups and rounds in order, matches by number; an empty stage has one empty round", () => {
    const layout = stageLayout([
      row({ groupId: 1, roundId: 0, matchNumber: 1 }),
      row({ groupId: 0, roundId: 1 }),
      row({ groupId: 1, roundId: 0, matchNumber: 0 }),
    ]);
    expect(layout.map((g) => [g.group, g.rounds.map((r) => [r.round, r.matches.map((m) => m.matchNumber)])])).toEqual([
      [0, [[1, [0]]]],
      [1, [[0, [0, 1]]]],
    ]);
    expect(stageLayout([])).toEqual([{ group: 0, rounds: [{ round: 0, matches: [] }] }]);
  });

  it.each([
    [{ kind: "double_elim" as const }, 0, { kind: "upper" }],
    [{ kind: "double_elim" as const }, 2, { kind: "grandFinal" }],
    [{ kind: "round_robin" as const, groupCount: 2 }, 1, { kind: "group", letter: "B" }],
    [{ kind: "round_robin" as const }, 0, null],
    [{ kind: "single_elim" as const }, 0, null],
  ])("group title of %j, group %i", (stage, group, want) => expect(groupTitle(stage, group)).toEqual(want));
});

describe("match card", () => {
  it.each([
    ["both slots empty", row({ teamAId: "", teamBId: "" }), { placeholder: true, complete: false, live: false }],
    ["live, A leading", row({ scoreA: 1 }), { aLeads: true, complete: false, live: true }],
    [
      "both at the target: complete, nobody leads",
      row({ scoreA: 2, scoreB: 2 }),
      { aLeads: false, bLeads: false, complete: true },
    ],
    ["a bye", row({ teamBId: "a", scoreA: 2, extra: "BYE" }), { bye: true, aLeads: true, complete: true }],
    ["bo5 target", row({ format: "bo5" }), { target: 3 }],
  ])("%s", (_, m, want) => expect(cardState(m)).toMatchObject(want));
});

describe("number input values", () => {
  it.each([
    ["16 into a field from 2 to 64", "16", 16],
    ["empty is the minimum", "", 2],
    ["a lone minus is the minimum", "-", 2],
    ["1 is held at the minimum", "1", 2],
    ["100 is held at the maximum", "100", 64],
    ["text that is no number reports nothing", "abc", null],
  ])("%s", (_, text, want) => expect(typedNumber(text, 2, 64)).toBe(want));

  it("clamps without bounds to itself and a non-number to 0", () => {
    expect(clampNumber(-5)).toBe(-5);
    expect(clampNumber(Number.NaN)).toBe(0);
  });
});

describe("seeding", () => {
  const teams = [
    { id: "a", name: "Alpha" },
    { id: "b", name: "Bravo" },
    { id: "c", name: "Charlie" },
  ];
  it("the recorded seeding wins over the roster; an empty one falls back to it, unknown ids dropped", () => {
    expect(seedList({ bracket: { _swissSeed: [{ id: "c", name: "Charlie" }] }, teamIds: ["a"] }, teams)).toEqual([
      { id: "c", name: "Charlie" },
    ]);
    expect(seedList({ bracket: { _swissSeed: [] }, teamIds: ["b", "gone", "a"] }, teams)).toEqual([
      { id: "b", name: "Bravo" },
      { id: "a", name: "Alpha" },
    ]);
  });

  it("a chip click removes in place and appends otherwise; generation takes the first needed picks", () => {
    expect(toggleSeed(["a", "b", "c"], "a")).toEqual(["b", "c"]);
    expect(generationSeeds(["c", "gone", "a", "b"], 3, teams)).toEqual([
      { id: "c", name: "Charlie" },
      { id: "a", name: "Alpha" },
    ]);
  });

  it.each([
    ["16 single elimination: above half", "single_elim", 16, 9],
    ["8 double elimination: above half", "double_elim", 8, 5],
    ["2 single elimination: both", "single_elim", 2, 2],
    ["a round robin takes its size", "round_robin", 5, 5],
    ["a Swiss stage takes its size", "swiss", 16, 16],
  ] as const)("fewest seeds of %s", (_, kind, teams, want) => {
    expect(fewestSeeds({ preset: "custom", stages: [{ kind, teams, bo: 3 }] })).toBe(want);
  });

  it("records the seeding on what generation stored, or on nothing", () => {
    const seeds = [{ id: "a", name: "Alpha" }];
    expect(withRecordedSeed(null, seeds)).toEqual({ _swissSeed: seeds });
    expect(withRecordedSeed({ match: [], _swissSeed: [{ id: "x", name: "X" }] }, seeds)).toEqual({
      match: [],
      _swissSeed: seeds,
    });
  });
});

describe("a Swiss stage's Rounds below the rounds it has matches in", () => {
  const swiss = (rounds?: number): StageSpec => ({ kind: "swiss", teams: 8, bo: 1, rounds, advance: 4 });
  const se: StageSpec = { kind: "single_elim", teams: 4, bo: 3 };
  const fmt = (...stages: StageSpec[]) => ({ preset: "custom", stages });
  // Stage 0 has matches in rounds 1 to 3; stage 1 in none.
  const rows = [0, 1, 2, 2].map((roundId) => ({ stageId: 0, roundId }));
  it.each([
    { what: "lowered below them", before: fmt(swiss(5)), next: fmt(swiss(2)), want: { stage: 0, reached: 3 } },
    { what: "set to as many", before: fmt(swiss(5)), next: fmt(swiss(3)), want: null },
    { what: "raised", before: fmt(swiss(2)), next: fmt(swiss(4)), want: null },
    { what: "first set, below them", before: fmt(swiss()), next: fmt(swiss(1)), want: { stage: 0, reached: 3 } },
    // A format already below them (stored before this rule) takes other edits.
    { what: "unchanged while another field is edited", before: fmt(swiss(2)), next: fmt(swiss(2)), want: null },
    { what: "of a stage without matches", before: fmt(se, swiss(5)), next: fmt(se, swiss(1)), want: null },
    { what: "no earlier format", before: null, next: fmt(swiss(1)), want: { stage: 0, reached: 3 } },
  ])("$what: $want", ({ before, next, want }) => {
    expect(roundsRefusedBy(rows, before, next)).toEqual(want);
  });
});
