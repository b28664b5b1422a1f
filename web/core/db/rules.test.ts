// @vitest-environment node
import { describe, expect, it } from "vitest";
import { matchStatus } from "./matches";
import { tournamentStatus } from "./tournaments";
import { deriveScoresFromVetos, EMPTY_VETO, emptyVetos, parseVetos, type VetoRow } from "./vetos";
import { at } from "../../test/present";

describe("matchStatus", () => {
  it.each([
    ["bo3", 2, 0, null, "completed"],
    ["bo3", 1, 2, null, "completed"],
    ["bo3", 1, 0, null, "live"],
    ["bo3", 0, 0, 1234, "live"],
    ["bo3", 0, 0, 0, "scheduled"],
    ["bo3", 0, 0, null, "scheduled"],
    ["bo1", 0, 1, null, "completed"],
    ["bo7", 3, 3, null, "live"],
    ["bo9", 5, 0, null, "live"],
  ] as const)("%s at %i:%i, started %s: %s", (format, scoreA, scoreB, startedAt, want) => {
    expect(matchStatus({ format: format as never, scoreA, scoreB, startedAt })).toBe(want);
  });
});

describe("tournamentStatus", () => {
  const now = 1_000_000;
  it.each([
    [null, null, "tbd"],
    [now + 1, null, "upcoming"],
    [now + 1, now + 5, "upcoming"],
    [now - 1, now + 5, "running"],
    [now, null, "running"],
    [now - 9, now - 1, "completed"],
    [null, now - 1, "completed"],
    [null, now + 1, "tbd"],
    [null, now, "tbd"],
  ] as const)("start %s, end %s: %s", (startDate, endDate, want) => {
    expect(tournamentStatus({ startDate, endDate }, now)).toBe(want);
  });
});

describe("parseVetos", () => {
  const row = (o: Partial<VetoRow>) => ({ ...EMPTY_VETO, ...o });
  it.each([
    ["empty list", "[]", emptyVetos()],
    ["not JSON", "[{", emptyVetos()],
    ["not a list", '{"map":"de_nuke"}', emptyVetos()],
    ["null", "null", emptyVetos()],
    [
      "members checked one by one",
      JSON.stringify([
        { pickerId: "a", map: "de_nuke", type: "pick", winnerId: "b", scoreA: 13, scoreB: 7, opponentSide: "ct" },
        { map: 5, type: "veto", scoreA: "13", opponentSide: "CT" },
        7,
        [1],
        { type: "decider", opponentSide: "t", pickerId: null },
      ]),
      [
        row({ pickerId: "a", map: "de_nuke", type: "pick", winnerId: "b", scoreA: 13, scoreB: 7, opponentSide: "ct" }),
        row({}),
        row({}),
        row({}),
        row({ type: "decider", opponentSide: "t" }),
        row({}),
        row({}),
      ],
    ],
  ])("%s", (_, text, want) => {
    expect(parseVetos(text)).toEqual(want);
  });

  it("keeps the first seven of a longer list, each a separate object", () => {
    const rows = parseVetos(JSON.stringify(Array.from({ length: 9 }, (_, i) => ({ map: `m${i}` }))));
    expect(rows.map((r) => r.map)).toEqual(["m0", "m1", "m2", "m3", "m4", "m5", "m6"]);
    const empty = emptyVetos();
    at(empty, 0, "veto").map = "changed";
    expect(EMPTY_VETO.map).toBe("");
    expect(at(empty, 1, "veto").map).toBe("");
  });
});

describe("deriveScoresFromVetos", () => {
  const w = (winnerId: string | null) => ({ ...EMPTY_VETO, winnerId });
  it.each([
    ["counts each side's maps", [w("a"), w("b"), w("a"), w(null)], "a", "b", { scoreA: 2, scoreB: 1 }],
    [
      "a map without a winner counts for nobody, even for a side without a team",
      [w(null), w(null)],
      null,
      "b",
      { scoreA: 0, scoreB: 0 },
    ],
    ["another team's win counts for nobody", [w("c")], "a", "b", { scoreA: 0, scoreB: 0 }],
    ["one id on both sides counts for A", [w("a")], "a", "a", { scoreA: 1, scoreB: 0 }],
  ])("%s", (_, vetos, a, b, want) => {
    expect(deriveScoresFromVetos(vetos, a, b)).toEqual(want);
  });
});
