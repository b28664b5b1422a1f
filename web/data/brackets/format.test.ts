// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  FORMAT_PRESETS,
  addStage,
  changeStageFields,
  changeStageKind,
  estimateMatchCount,
  moveStage,
  presetFormat,
  removeStage,
  stageDefaults,
  toMatchFormat,
  type TournamentFormat,
} from "./format";
import { at } from "../../test/present";

describe("presets and estimates", () => {
  it("lists the six presets in menu order with their estimates", () => {
    expect(FORMAT_PRESETS.map((p) => [p.id, estimateMatchCount(p.format)])).toEqual([
      ["se_bo3_8", 7],
      ["se_bo3_16", 15],
      ["de_bo3_8", 14],
      ["rr_bo1_4", 6],
      ["rr_bo3_6", 15],
      ["swiss_8_to_playoff", 47],
    ]);
    for (const p of FORMAT_PRESETS) expect(p.format.preset).toBe(p.id);
    const swissPlayoffs = at(FORMAT_PRESETS, 5, "preset");
    expect(swissPlayoffs.label).toBe("Swiss + Playoffs · 16 → top 8 SE BO3 (final BO5)");
    expect(at(swissPlayoffs.format.stages, 1, "stage").seedFrom).toBe("stage:0:standings");
  });

  it.each([
    ["no format", null, 0],
    ["no stages", { preset: "custom", stages: [] }, 0],
    [
      "8 in 2 round-robin groups counts every pairing",
      { preset: "custom", stages: [{ kind: "round_robin", teams: 8, bo: 1, groupCount: 2 }] },
      28,
    ],
    ["Swiss without rounds", { preset: "custom", stages: [{ kind: "swiss", teams: 16, bo: 3 }] }, 0],
    ["Swiss with rounds 0", { preset: "custom", stages: [{ kind: "swiss", teams: 16, bo: 3, rounds: 0 }] }, 0],
    [
      "Swiss of odd teams rounds down",
      { preset: "custom", stages: [{ kind: "swiss", teams: 7, bo: 3, rounds: 3 }] },
      10,
    ],
    [
      "a single team",
      {
        preset: "custom",
        stages: [
          { kind: "single_elim", teams: 1, bo: 3 },
          { kind: "double_elim", teams: 0, bo: 3 },
        ],
      },
      0,
    ],
    ["an unknown kind", { preset: "custom", stages: [{ kind: "ladder", teams: 8, bo: 3 }] }, 0],
  ])("%s", (_, format, count) => {
    expect(estimateMatchCount(format as TournamentFormat | null)).toBe(count);
  });

  it.each([
    [5, "bo5"],
    [3, "bo3"],
    [1, "bo1"],
    [7, "bo1"],
    [undefined, "bo1"],
    ["3", "bo1"],
  ])("best-of %j plays %s", (bo, format) => {
    expect(toMatchFormat(bo)).toBe(format);
  });
});

describe("stage defaults", () => {
  it.each([
    ["single_elim", { kind: "single_elim", teams: 8, bo: 3, finalBo: 5 }],
    ["double_elim", { kind: "double_elim", teams: 8, bo: 3, finalBo: 5 }],
    ["round_robin", { kind: "round_robin", teams: 4, bo: 1 }],
    ["swiss", { kind: "swiss", teams: 16, bo: 3, rounds: 5, winsToQualify: 3, lossesToEliminate: 3, advance: 8 }],
    ["ladder", undefined],
  ])("%s", (kind, spec) => {
    expect(stageDefaults(kind)).toStrictEqual(spec);
  });
});

describe("editing a format", () => {
  const base = (): TournamentFormat => ({
    preset: "rr_bo1_4",
    stages: [
      { kind: "round_robin", teams: 8, bo: 3, groupCount: 2, advancePerGroup: 2 },
      { kind: "single_elim", teams: 4, bo: 3, finalBo: 5 },
    ],
  });

  it("changing a kind keeps teams and bo and drops the rest", () => {
    const f = changeStageKind(changeStageKind(base(), 0, "swiss"), 1, "round_robin");
    expect(f.stages).toStrictEqual([
      { kind: "swiss", teams: 8, bo: 3, rounds: 5, winsToQualify: 3, lossesToEliminate: 3, advance: 8 },
      { kind: "round_robin", teams: 4, bo: 3 },
    ]);
    expect(f.preset).toBe("custom");
  });

  it("adds, removes, moves and changes fields, each making the format custom", () => {
    expect(addStage(null, "swiss")).toStrictEqual({ preset: "custom", stages: [stageDefaults("swiss")] });
    expect(addStage(base(), "double_elim").stages.map((s) => s.kind)).toEqual([
      "round_robin",
      "single_elim",
      "double_elim",
    ]);
    expect(removeStage(removeStage(base(), 0), 0)).toStrictEqual({ preset: "custom", stages: [] });
    expect(moveStage(base(), 1, -1).stages.map((s) => s.kind)).toEqual(["single_elim", "round_robin"]);
    expect(moveStage(base(), 0, -1).stages).toStrictEqual(base().stages);
    expect(moveStage(base(), 1, 1).stages).toStrictEqual(base().stages);
    expect(changeStageFields(base(), 1, { teams: 8 }).stages[1]).toStrictEqual({
      kind: "single_elim",
      teams: 8,
      bo: 3,
      finalBo: 5,
    });
  });

  it("a stage made smaller than its target brings the target down with it", () => {
    const swiss: TournamentFormat = {
      preset: "custom",
      stages: [
        { kind: "swiss", teams: 16, bo: 3, rounds: 5, advance: 8 },
        { kind: "round_robin", teams: 8, bo: 1, groupCount: 2, advancePerGroup: 4 },
      ],
    };
    expect(changeStageFields(swiss, 0, { teams: 7 }).stages[0]).toMatchObject({ teams: 7, advance: 7 });
    expect(changeStageFields(swiss, 0, { teams: 12 }).stages[0]).toMatchObject({ teams: 12, advance: 8 });
    expect(changeStageFields(swiss, 1, { teams: 3 }).stages[1]).toMatchObject({ teams: 3, advancePerGroup: 3 });
  });

  it("leaves the format it was given unchanged", () => {
    const f = base();
    changeStageFields(f, 0, { teams: 2 });
    moveStage(f, 0, 1);
    removeStage(f, 0);
    expect(f).toStrictEqual(base());
  });

  it("picking a preset again replaces every stage", () => {
    const edited = addStage(presetFormat("se_bo3_8")!, "swiss");
    expect(edited.preset).toBe("custom");
    const again = presetFormat("se_bo3_8")!;
    expect(again).toStrictEqual({ preset: "se_bo3_8", stages: [{ kind: "single_elim", teams: 8, bo: 3, finalBo: 5 }] });
    at(again.stages, 0, "stage").teams = 2;
    expect(at(at(FORMAT_PRESETS, 0, "preset").format.stages, 0, "stage").teams).toBe(8);
    expect(presetFormat("none")).toBeUndefined();
  });
});
