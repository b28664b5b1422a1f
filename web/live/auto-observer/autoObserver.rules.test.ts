// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  agePhrase,
  ao2Rules,
  cutChips,
  mapsDirOf,
  openingAo2Settings,
  percent,
  sideClass,
  storedRules,
  storedTuning,
  topProbs,
  holdText,
} from "./autoObserver.rules";

describe("age wording", () => {
  const now = 1_700_000_000_000;
  it.each([
    [0, "age.justNow", {}],
    [4.999, "age.justNow", {}],
    [5, "age.seconds", { s: 5 }],
    [59, "age.seconds", { s: 59 }],
    [60, "age.minutes", { m: 1 }],
    [3599, "age.minutes", { m: 59 }],
    [3600, "age.hours", { h: 1 }],
    [7300, "age.hours", { h: 2 }],
    [-30, "age.justNow", {}],
    [-7200, "age.justNow", {}],
  ])("%s s ago → %s", (secs, key, vars) => {
    expect(agePhrase(now - secs * 1000, now)).toEqual({ key, vars });
  });
});

describe("stored tuning", () => {
  it.each([
    { text: null, want: null },
    { text: "not json{", want: null },
    { text: "null", want: null },
    { text: "false", want: null },
    { text: "0", want: null },
    { text: '""', want: null },
    { text: '{"minHoldMs":900,"extra":1}', want: { minHoldMs: 900, extra: 1 } },
    { text: '{"enabled":true,"minHoldMs":900}', want: { minHoldMs: 900 } },
  ])("$text → $want", ({ text, want }) => expect(storedTuning(text)).toEqual(want));
});

describe("ao2 rules and opening settings", () => {
  it("keeps only the six rules, in their order, never enabled or mapsDir", () => {
    const r = ao2Rules({ enabled: true, pace: "fast", mapsDir: "/x", sightLock: false, deathHold: 0.5, extra: 1 });
    expect(Object.keys(r)).toEqual(["sightLock", "deathHold", "pace"]);
    expect(storedRules('{"enabled":true,"duelLock":false}')).toEqual({ duelLock: false });
    expect(storedRules("[1]")).toEqual({});
    expect(storedRules("nope")).toEqual({});
  });

  it.each([
    [
      "/home/op/.steam/steam/steamapps/common/Counter-Strike Global Offensive",
      "/home/op/.steam/steam/steamapps/common/Counter-Strike Global Offensive/game/csgo/maps",
    ],
    ["/games/cs2/", "/games/cs2/game/csgo/maps"],
    ["/games/cs2//", "/games/cs2/game/csgo/maps"],
    ["C:\\Steam\\steamapps\\common\\cs2\\", "C:\\Steam\\steamapps\\common\\cs2\\game\\csgo\\maps"],
    ["D:\\cs2/", "D:\\cs2\\game\\csgo\\maps"],
  ])("mapsDir of %s", (dir, want) => {
    expect(mapsDirOf(dir)).toBe(want);
    expect(mapsDirOf(dir)).not.toMatch(/[\\/]{2}/);
  });

  it("opening settings: nothing stored and no game give an empty object", () => {
    expect(openingAo2Settings(null, null)).toEqual({});
    expect(openingAo2Settings('{"pace":"calm"}', "/g/")).toEqual({ pace: "calm", mapsDir: "/g/game/csgo/maps" });
  });
});

describe("live cards and cut chips", () => {
  const prob = (name: string, p: number, side = 2) => ({ name, p, alive: true, side });
  it("nine players give five cards, highest first, equal p in the reply's order", () => {
    const probs = [
      prob("a", 0.1),
      prob("b", 0.5),
      prob("c", 0.3),
      prob("d", 0.5),
      prob("e", 0.9),
      prob("f", 0.05),
      prob("g", 0.3),
      prob("h", 0.2),
      prob("i", 0.3),
    ];
    expect(topProbs(probs).map((p) => p.name)).toEqual(["e", "b", "d", "c", "g"]);
  });
  it("twelve cuts give eight chips in the reply's order", () => {
    const cuts = Array.from({ length: 12 }, (_, i) => ({ name: `p${i}`, p: 0.5, at: 1000 - i }));
    expect(cutChips(cuts).map((c) => c.name)).toEqual(["p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"]);
    expect(cutChips([])).toEqual([]);
  });
  it.each([
    [0.666, 67],
    [0, 0],
    [1, 100],
    [0.004, 0],
    [0.005, 1],
  ])("p %s shows %s %%", (p, want) => expect(percent(p)).toBe(want));
  it.each([
    [3, "side-ct"],
    [2, "side-t"],
    [0, "side-t"],
    ["3", "side-t"],
  ])("side %s → %s", (side, want) => expect(sideClass(side)).toBe(want));
  it.each([
    [1, "1.00 s"],
    [0.25, "0.25 s"],
    [0, "0.00 s"],
  ])("death hold %s → %s", (v, want) => expect(holdText(v)).toBe(want));
});
