// @vitest-environment node
import type { HeatRound, KillEntry, NadeEntry } from "./heat.types";
import { at } from "../../test/present";
import {
  buildHeatLayers,
  clickPlayer,
  clickTeam,
  inPhase,
  layerCount,
  mergeRounds,
  pollFrom,
  roundUnderline,
  toggleTrajectories,
  trajectoriesOn,
  type HeatFilters,
} from "./heat.rules";

const ALL = new Set(["a1", "a2", "b1", "b2"]);
const filters = (f: Partial<HeatFilters> = {}): HeatFilters => ({
  selected: ALL,
  side: 0,
  phase: "all",
  round: 0,
  kinds: new Set(["smoke", "flash", "he", "molly"]),
  ...f,
});

/** A round on mirage: a1, a2 on T (2), b1, b2 on CT (3). */
function round(n: number, heat: Partial<HeatRound["heat"]> = {}, extra: Partial<HeatRound> = {}): HeatRound {
  return {
    n,
    live: false,
    winner: null,
    sides: { a1: 2, a2: 2, b1: 3, b2: 3 },
    heat: { pos: {}, kills: [], nades: [], ...heat },
    ...extra,
  };
}
const kill = (killer: string | null, victim: string, t = 100, hs = false): KillEntry => [
  killer,
  victim,
  t,
  killer ? [100, 0, 0] : null,
  [0, 100, 0],
  null,
  hs,
];
const nade = (who: string, kind: string, t = 50, path = [0, 0, 0, 50, 50, 0, 100, 100, 0]): NadeEntry => [
  who,
  kind,
  t,
  path,
];

describe("phases", () => {
  it.each([
    [0, "all", true],
    [-1, "all", false],
    [199, "early", true],
    [200, "early", false],
    [200, "mid", true],
    [599, "mid", true],
    [600, "mid", false],
    [600, "late", true],
    [-5, "late", false],
    [5000, "all", true],
  ] as const)("t = %d tenths in %s: %s", (t, phase, want) => expect(inPhase(t, phase)).toBe(want));
});

describe("buildHeatLayers", () => {
  it("a team kill shows the victim's death but neither a kill nor a duel", () => {
    const d = buildHeatLayers([round(1, { kills: [kill("a1", "a2")] })], "mirage", filters());
    expect([d.kills.length, d.deaths.length, d.duels.length]).toEqual([0, 1, 0]);
  });

  it("a death without a killer still shows; an enemy kill shows all three, with the headshot", () => {
    const d = buildHeatLayers(
      [round(1, { kills: [kill(null, "b1"), kill("a1", "b2", 100, true)] })],
      "de_mirage",
      filters(),
    );
    expect([d.kills.length, d.deaths.length, d.duels.length]).toEqual([1, 2, 1]);
    const enemyKill = at(d.kills, 0, "kill");
    expect(enemyKill.hs).toBe(true);
    expect(enemyKill.at).toEqual({ x: 646 + 20, y: 342.6 });
  });

  it.each([
    ["only the killer selected: kill and duel, no death", new Set(["a1"]), 0, [1, 0, 1]],
    ["only the victim selected: death and duel, no kill", new Set(["b1"]), 0, [0, 1, 1]],
    ["nobody selected: nothing", new Set<string>(), 0, [0, 0, 0]],
    ["side CT: the CT victim's death and the duel", ALL, 3, [0, 1, 1]],
    ["side T: the T killer's kill and the duel", ALL, 2, [1, 0, 1]],
  ] as const)("%s", (_n, selected, side, want) => {
    const d = buildHeatLayers([round(1, { kills: [kill("a1", "b1")] })], "mirage", filters({ selected, side }));
    expect([d.kills.length, d.deaths.length, d.duels.length]).toEqual(want);
  });

  it("negative times never show; 200 tenths is 20–60 s", () => {
    const r = round(1, {
      pos: { a1: [-10, 0, 0, 0, 200, 0, 0, 0, 199, 0, 0, 0] },
      kills: [kill("a1", "b1", -1), kill("a1", "b2", 200)],
      nades: [nade("a1", "smoke", -3), nade("a1", "flash", 200)],
    });
    const all = buildHeatLayers([r], "mirage", filters());
    expect([all.presence.length / 2, all.kills.length, all.nades.length]).toEqual([2, 1, 1]);
    const early = buildHeatLayers([r], "mirage", filters({ phase: "early" }));
    expect([early.presence.length / 2, early.kills.length, early.nades.length]).toEqual([1, 0, 0]);
    const mid = buildHeatLayers([r], "mirage", filters({ phase: "mid" }));
    expect([mid.presence.length / 2, mid.kills.length, mid.nades.length]).toEqual([1, 1, 1]);
  });

  it("grenades: kinds switched off are left out, a path of fewer than three numbers too, a single point keeps its mark", () => {
    const r = round(1, {
      nades: [
        nade("a1", "smoke"),
        nade("a1", "he"),
        nade("b1", "molly", 50, [1, 2]),
        nade("b1", "flash", 50, [5, 5, 0, 9]),
      ],
    });
    const d = buildHeatLayers([r], "mirage", filters({ kinds: new Set(["smoke", "molly", "flash"]) }));
    expect(d.nades.map((g) => [g.kind, g.path.length])).toEqual([
      ["smoke", 3],
      ["flash", 1],
    ]);
  });

  it("a selected round skips the others; samples stop where fewer than four numbers remain", () => {
    const rounds = [
      round(2, { pos: { a1: [10, 0, 0, 0, 20, 0, 0] } }),
      round(1, { pos: { a1: [10, 0, 0, 0], b1: [10, 0, 0, 0] } }),
    ];
    expect(buildHeatLayers(rounds, "mirage", filters()).presence.length / 2).toBe(3);
    expect(buildHeatLayers(rounds, "mirage", filters({ round: 2 })).presence.length / 2).toBe(1);
  });

  it("without a radar the data is empty", () => {
    const d = buildHeatLayers(
      [round(1, { pos: { a1: [10, 0, 0, 0] }, kills: [kill("a1", "b1")] })],
      "cs_office",
      filters(),
    );
    expect(d).toEqual({ presence: [], kills: [], deaths: [], duels: [], nades: [], presenceSeconds: 0 });
  });

  it.each([
    [118, 59, { n: 59, unit: "s" }],
    [119, 60, { n: 1, unit: "min" }],
    [0, 0, { n: 0, unit: "s" }],
    [241, 121, { n: 2, unit: "min" }],
  ])("%d presence points count as %d s", (points, seconds, count) => {
    const pos = Array.from({ length: points }, (_, i) => [i, 0, 0, 0]).flat();
    const d = buildHeatLayers([round(1, { pos: { a1: pos } })], "mirage", filters());
    expect(d.presenceSeconds).toBe(seconds);
    expect(layerCount("presence", d)).toEqual(count);
  });
});

describe("trajectories", () => {
  it.each([
    ["auto", 20, true],
    ["auto", 21, false],
    ["on", 500, true],
    ["off", 0, false],
  ] as const)("%s with %d grenades: paths %s", (t, n, want) => expect(trajectoriesOn(t, n)).toBe(want));
  it.each([
    ["auto", 20, "off"],
    ["auto", 21, "on"],
    ["on", 0, "off"],
    ["off", 0, "on"],
  ] as const)("a click on %s with %d grenades gives %s", (t, n, want) => expect(toggleTrajectories(t, n)).toBe(want));
});

describe("incremental fetch", () => {
  const complete = [1, 2, 3, 4, 5, 6, 7].map((n) => round(n));
  const gathered = [...complete, round(8, {}, { live: true })];

  it.each([
    ["first poll: the whole map", [], 0, 1],
    ["rounds 1–7 complete, 8 live: from 8", gathered, 1, 8],
    ["the sixteenth poll: the whole map", gathered, 15, 1],
    ["the thirty-first poll: the whole map", gathered, 30, 1],
    ["only a live round gathered: from 1", [round(1, {}, { live: true })], 3, 1],
  ])("%s", (_n, g, count, want) => expect(pollFrom(g, count)).toBe(want));

  it("keeps the complete rounds before the first asked, and takes the answer's copy of the rest", () => {
    const answer = { rounds: [round(9, {}, { live: true }), round(8, { pos: { a1: [1, 1, 1, 1] } })] };
    const merged = mergeRounds(gathered, 8, answer);
    expect(merged.map((r) => [r.n, r.live])).toEqual([...complete.map((r) => [r.n, false]), [8, false], [9, true]]);
    expect(at(merged, 7, "round").heat.pos.a1).toEqual([1, 1, 1, 1]);
  });

  it("a whole-map answer replaces everything", () => {
    const merged = mergeRounds(gathered, 1, { rounds: [round(1), round(2)] });
    expect(merged.map((r) => r.n)).toEqual([1, 2]);
  });
});

describe("player selection", () => {
  it.each([
    ["a click selects only him", ALL, "a1", false, ["a1"]],
    ["a modified click adds him", new Set(["a1"]), "b1", true, ["a1", "b1"]],
    ["a modified click on a selected player removes him", new Set(["a1", "b1"]), "a1", true, ["b1"]],
  ])("%s", (_n, sel, sid, add, want) => expect([...clickPlayer(sel, sid, add)]).toEqual(want));

  it("a team button selects the team, and a second click everyone again", () => {
    const all = [...ALL];
    const once = clickTeam(ALL, ["b1", "b2"], all);
    expect([...once]).toEqual(["b1", "b2"]);
    expect([...clickTeam(once, ["b1", "b2"], all)]).toEqual(all);
  });
});

describe("round underlines", () => {
  const players = [
    { sid: "a1", team: "A" },
    { sid: "a2", team: "A" },
    { sid: "a3", team: "A" },
    { sid: "a4", team: "A" },
    { sid: "b1", team: "B" },
  ];
  const teamA = { key: "A", color: "#111111" };
  const teamB = { key: "B", color: "#222222" };
  const teams = [teamA, teamB];
  it.each([
    ["four of A and one of B on the winning side: A", { a1: 3, a2: 3, a3: 3, a4: 3, b1: 3 }, 3, teams, "#111111"],
    ["a tie goes to the team counted first", { b1: 2, a1: 2 }, 2, teams, "#222222"],
    ["no winner: no underline", { a1: 3 }, null, teams, null],
    ["nobody counted: muted", { x9: 3 }, 3, teams, "mute"],
    ["a team not in the list: muted", { a1: 3 }, 3, [teamB], "mute"],
  ])("%s", (_n, sides, winner, ts, want) =>
    expect(roundUnderline({ ...round(1), sides, winner } as HeatRound, players, ts)).toBe(want),
  );
});
