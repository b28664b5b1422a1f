// @vitest-environment node
import type { MapStats, PlayerStats, StatsMapEntry } from "./statsClient";
import { ALL_COLUMNS } from "./statsColumns";
import {
  bestValues,
  byAdr,
  chipScore,
  firstSelection,
  figureText,
  isBest,
  kdText,
  keptSelection,
  liveRound,
  mapState,
  notStoredKey,
  matchGroups,
  seriesScore,
  tableTeams,
  teamRows,
  unitSuffix,
} from "./stats.rules";
import { imageSource } from "./statsImage.rules";

const entry = (id: string, e: Partial<StatsMapEntry> = {}): StatsMapEntry => ({
  id,
  matchId: "m1",
  match: { teamA: { name: "Nordlys" }, teamB: { name: "Ravenhold" }, format: "bo3" },
  map: "mirage",
  live: false,
  status: "final",
  round: null,
  rounds: 22,
  score: [13, 9],
  teams: [
    { key: "nrd", name: "Nordlys" },
    { key: "rvn", name: "Ravenhold" },
  ],
  ...e,
});
const player = (sid: string, f: Record<string, unknown> = {}): PlayerStats =>
  ({ sid, team: "nrd", nick: sid, avatar: null, registered: true, adr: 80, ...f }) as PlayerStats;
const col = (key: string) => ALL_COLUMNS.find((c) => c.key === key)!;

describe("map selection", () => {
  const list = [entry("a"), entry("b", { live: true }), entry("c")];
  it.each([
    ["a live entry even when it is not the last", list, null, "b"],
    ["without a live entry the last one", [entry("a"), entry("c")], null, "c"],
    ["a selected map stays, a live one does not take over", list, "a", "a"],
    ["a selected map that vanished falls back to the first-selection rule", [entry("x"), entry("y")], "a", "y"],
    ["an empty list selects nothing", [], "a", null],
  ])("%s", (_n, l, sel, want) => expect(keptSelection(l, sel)?.id ?? null).toBe(want));
  it("firstSelection of an empty list is none", () => expect(firstSelection([])).toBeNull());
});

describe("match groups", () => {
  it("groups in order of first appearance; entries without a match form one group", () => {
    const g = matchGroups([
      entry("a"),
      entry("b", { matchId: null, match: null }),
      entry("c"),
      entry("d", { matchId: "m2", match: { teamA: { name: "X" } } }),
    ]);
    expect(g.map((x) => [x.key, x.entries.map((e) => e.id), x.teams])).toEqual([
      ["m1", ["a", "c"], { a: "Nordlys", b: "Ravenhold" }],
      ["none", ["b"], null],
      ["m2", ["d"], null],
    ]);
  });
});

describe("series score", () => {
  const maps = [
    entry("1", { score: [13, 9] }),
    entry("2", { score: [7, 13] }),
    entry("3", { score: [15, 15] }),
    entry("4", { score: [16, 3], status: "live", live: true }),
    entry("5", {
      score: [13, 11],
      teams: [
        { key: "rvn", name: "Ravenhold" },
        { key: "nrd", name: "Nordlys" },
      ],
    }),
    entry("6", {
      score: [13],
      teams: [
        { key: "nrd", name: "Nordlys" },
        { key: "kite", name: "Kite" },
      ],
    }),
    // Kite surrendered while ahead: the game names Nordlys the winner.
    entry("7", {
      score: [2, 5],
      winner: "nrd",
      teams: [
        { key: "nrd", name: "Nordlys" },
        { key: "kite", name: "Kite" },
      ],
    }),
  ];
  it.each([
    ["nrd: won 1, 6 (a missing score counts 0) and 7 (named the winner), not the draw, not the live map", "nrd", 3],
    ["kite: ahead on 7, but not its winner", "kite", 0],
    ["rvn: won 2 and 5, where it is listed first", "rvn", 2],
    ["a team on no map", "zzz", 0],
    ["no key", undefined, 0],
  ])("%s", (_n, key, want) => expect(seriesScore(maps, key)).toBe(want));
});

describe("chips", () => {
  it.each([
    [entry("a", { live: true, round: 7 }), 7],
    [entry("a", { live: true, round: null, rounds: 11 }), 12],
    [entry("a", { live: true, round: undefined, rounds: 0 }), 1],
  ])("live round %#", (e, want) => expect(liveRound(e)).toBe(want));
  it.each<[string, Partial<StatsMapEntry>, Parameters<typeof mapState>[1], string]>([
    ["recorded while the game is live", { live: true, status: "live" }, "live", "live"],
    ["recorded, the feed stopped", { live: true, status: "live" }, "none", "noGame"],
    ["recorded, the game in the menu", { live: true, status: "live" }, "menu", "menu"],
    ["recorded at halftime", { live: true, status: "live" }, "halftime", "halftime"],
    ["recorded in warm-up", { live: true, status: "live" }, "warmup", "warmup"],
    ["a final map whatever the game does", { status: "final" }, "live", "final"],
    ["an interrupted map", { status: "unfinished" }, "menu", "unfinished"],
    ["an unknown stored status", { status: "odd" }, "none", "final"],
    ["recorded in a tactical timeout", { live: true, status: "live" }, "timeoutCt", "timeoutCt"],
    ["recorded in a technical pause", { live: true, status: "live" }, "paused", "paused"],
    ["a final map in a pause", { status: "final" }, "paused", "final"],
  ])("map state: %s", (_n, e, phase, want) => expect(mapState(entry("a", e), phase)).toBe(want));
  it.each<[Partial<StatsMapEntry>, string | null]>([
    [{ notStored: null }, null],
    [{}, null],
    [{ notStored: "disk.full" }, "full"],
    [{ notStored: "disk.not_writable" }, "other"],
    [{ notStored: "" }, "other"],
  ])("not stored: %j", (e, want) => expect(notStoredKey(entry("a", e))).toBe(want));
  it("a finished chip's score, missing scores as 0", () => {
    expect(chipScore(entry("a"))).toBe("13–9");
    expect(chipScore(entry("a", { score: [] }))).toBe("0–0");
  });
});

describe("table teams and rows", () => {
  const stats = (s: Partial<MapStats>): MapStats => ({
    players: [],
    teams: [],
    round: 1,
    rounds: 0,
    dll: true,
    leaders: [],
    ...s,
  });
  it("without teams in the reply, one grey team per player team key in order of appearance", () => {
    const s = stats({
      players: [player("p1", { team: "B" }), player("p2", { team: "A" }), player("p3", { team: "B" })],
    });
    expect(tableTeams(s)).toEqual([
      { key: "B", name: "B", tag: "", color: "#888", logo: null, score: 0 },
      { key: "A", name: "A", tag: "", color: "#888", logo: null, score: 0 },
    ]);
    expect(tableTeams(null)).toEqual([]);
  });

  it("players by ADR, highest first, ties in reply order; players of unknown teams left out", () => {
    const s = stats({
      players: [
        player("p1", { adr: 70 }),
        player("p2", { adr: 90 }),
        player("p3", { adr: 70 }),
        player("p4", { adr: null }),
        player("x", { team: "zz", adr: 200 }),
      ],
      teams: [{ key: "nrd", name: "Nordlys", tag: "NRD", color: "#3b82f6", logo: null, score: 0 }],
    });
    expect(teamRows(s, tableTeams(s)).map((r) => [r.team.key, r.players.map((p) => p.sid)])).toEqual([
      ["nrd", ["p2", "p1", "p3", "p4"]],
    ]);
    expect(byAdr(s.players).map((p) => p.sid)).toEqual(["x", "p2", "p1", "p3", "p4"]);
  });
});

describe("best values", () => {
  const players = [
    player("p1", { k: 20, d: 12, ed: 3, react: 312, waste: 400, ttt: 2.1, clW: 1, clT: 3, adr: 90, hs: null, smk: 9 }),
    player("p2", { k: 20, d: 15, ed: 1, react: 280, waste: 0, ttt: 3.4, clW: 2, clT: 2, adr: "n/a", hs: 48, smk: 1 }),
    player("p3", { k: 11, d: 12, ed: 1, react: null, waste: 1200, ttt: 1.9, clW: 0, clT: 4, adr: 60, hs: 30, smk: 2 }),
  ];
  const best = bestValues(players);
  it.each([
    ["k: highest, a tie emphasises both", "k", ["p1", "p2"]],
    ["d: lowest, a tie emphasises both", "d", ["p1", "p3"]],
    ["ed: lowest", "ed", ["p2", "p3"]],
    ["react: lowest, null not counted", "react", ["p2"]],
    ["waste: lowest, 0 counts", "waste", ["p2"]],
    ["ttt: lowest", "ttt", ["p3"]],
    ["clutch: by clutches won", "clutch", ["p2"]],
    ["adr: a text does not count", "adr", ["p1"]],
    ["hs: highest of the numbers", "hs", ["p2"]],
    ["nades: never", "nades", []],
    ["a column nobody has: none", "spent", []],
  ])("%s", (_n, key, want) => expect(players.filter((p) => isBest(col(key), p, best)).map((p) => p.sid)).toEqual(want));
});

describe("cell text", () => {
  it.each([
    [4, "+4", "good"],
    [-2, "-2", "bad"],
    [0, "0", null],
  ] as const)("kd %d", (v, text, tone) => expect(kdText(v)).toEqual({ text, tone }));

  it.each([
    [12500, "$", "en", "12,500", " $"],
    [12500, "$", "de", "12.500", " $"],
    [48, "%", "en", "48", "%"],
    [312, "ms", "en", "312", " ms"],
    [1.25, "km", "en", "1.25", " km"],
    [0.1 + 0.2, "s", "en", "0.30000000000000004", " s"],
    [7, "", "en", "7", ""],
  ])("%d %s", (v, unit, locale, num, suffix) => {
    expect(figureText(v, unit, locale)).toBe(num);
    expect(unitSuffix(unit)).toBe(suffix);
  });
});

describe("picture sources", () => {
  it.each([
    ["avatars/p1.png", { kind: "stored", rel: "avatars/p1.png" }],
    ["http://127.0.0.1:9940/media/logo.png", { kind: "direct", url: "http://127.0.0.1:9940/media/logo.png" }],
    ["data:image/png;base64,AAAA", { kind: "direct", url: "data:image/png;base64,AAAA" }],
    ["https://cdn.example.org/a.png", { kind: "none" }],
    ["http://127.0.0.1:99401/a.png", { kind: "none" }],
    ["http://127.0.0.1:9940.evil.example/a.png", { kind: "none" }],
    ["javascript:alert(1)", { kind: "none" }],
    ["file:///etc/passwd", { kind: "none" }],
    ["", { kind: "none" }],
    [null, { kind: "none" }],
  ])("%s", (rel, want) => expect(imageSource(rel)).toEqual(want));
});
