// @vitest-environment node
import { describe, expect, it } from "vitest";
import { EMPTY_VETO, emptyVetos, type VetoRow, type VetoType } from "../../core/db/vetos";
import {
  changeVetoRow,
  mapLabel,
  rowMaps,
  scoreLabel,
  typedMapScore,
  vetoControlEnabled,
  withVetoType,
} from "./vetos.rules";
import { at } from "../../test/present";

const pick: VetoRow = {
  pickerId: "a",
  map: "de_mirage",
  type: "pick",
  winnerId: "b",
  scoreA: 11,
  scoreB: 13,
  opponentSide: "t",
};

describe("type changes", () => {
  it.each<{ name: string; from: VetoRow; to: VetoType; want: VetoRow }>([
    {
      name: "pick to ban clears winner, side and scores, keeps picker and map",
      from: pick,
      to: "ban",
      want: { ...pick, type: "ban", winnerId: null, opponentSide: null, scoreA: 0, scoreB: 0 },
    },
    {
      name: "pick to decider clears only the picker",
      from: pick,
      to: "decider",
      want: { ...pick, type: "decider", pickerId: null },
    },
    {
      name: "ban to pick changes only the type",
      from: { ...EMPTY_VETO, pickerId: "a", map: "de_nuke" },
      to: "pick",
      want: { ...EMPTY_VETO, pickerId: "a", map: "de_nuke", type: "pick" },
    },
    {
      name: "decider to ban",
      from: { ...pick, type: "decider", pickerId: null },
      to: "ban",
      want: { ...EMPTY_VETO, map: "de_mirage" },
    },
  ])("$name", ({ from, to, want }) => {
    expect(withVetoType(from, to)).toEqual(want);
  });

  it("a change builds a new list in which only that row differs", () => {
    const rows = emptyVetos();
    const out = changeVetoRow(rows, 3, (r) => ({ ...r, map: "de_train" }));
    expect(out).not.toBe(rows);
    expect(out.map((r) => r.map)).toEqual(["", "", "", "de_train", "", "", ""]);
    out.forEach((r, i) => i !== 3 && expect(r).toBe(rows[i]));
    expect(at(rows, 3, "veto").map).toBe("");
  });
});

describe("controls by type", () => {
  it.each([
    ["ban", [true, false, false, false]],
    ["pick", [true, true, true, true]],
    ["decider", [false, false, true, true]],
  ] as const)("%s: picker, side, winner, score", (type, want) => {
    expect((["picker", "side", "winner", "score"] as const).map((c) => vetoControlEnabled(type, c))).toEqual(want);
  });
});

describe("labels", () => {
  it.each([
    ["de_dust2", "Dust2"],
    ["de_ancient", "Ancient"],
    ["cs_office", "Cs_office"],
    ["vertigo", "Vertigo"],
    ["de_", ""],
  ])("map %s reads %s", (map, want) => expect(mapLabel(map)).toBe(want));

  it.each([
    { name: "the tag", team: { name: "Quartz Otters", tag: "QRTZ" }, want: "QRTZ" },
    { name: "no tag: the name's first four in capitals", team: { name: "Northwind", tag: "" }, want: "NORT" },
    { name: "a short name", team: { name: "fe", tag: "" }, want: "FE" },
    { name: "no name", team: { name: "", tag: "" }, want: "B" },
    { name: "no team", team: null, want: "B" },
  ])("score label: $name", ({ team, want }) => expect(scoreLabel(team, "B")).toBe(want));

  it.each([
    { name: "the pool in its order", current: "de_nuke", want: ["de_nuke", "de_dust2"] },
    {
      name: "a map gone from the pool is added at the end",
      current: "de_cache",
      want: ["de_nuke", "de_dust2", "de_cache"],
    },
    { name: "no map", current: "", want: ["de_nuke", "de_dust2"] },
  ])("row maps: $name", ({ current, want }) => expect(rowMaps(["de_nuke", "de_dust2"], current)).toEqual(want));

  it.each([
    ["13", 13],
    ["", 0],
    ["  ", 0],
    ["x", 0],
    ["-2", -2],
    ["1.5", 1.5],
  ])("map score %j is %s", (text, want) => expect(typedMapScore(text)).toBe(want));
});
