// @vitest-environment node
import { describe, expect, it } from "vitest";
import { at } from "../../test/present";
import type { ReplaysClip, ReplaysSettings } from "./replaysApi";
import {
  headshotPart,
  bestScore,
  durationText,
  groupRounds,
  hostField,
  isBest,
  labelParts,
  laySettings,
  mayPlay,
  modeOf,
  portField,
  portValue,
  restoreWarnings,
  roundTab,
  rowEnd,
  secondsAgo,
  showsDuration,
  stepTab,
  stepTiming,
  TIMING_RESET,
  timingMembers,
  timingSeconds,
  withoutMembers,
} from "./replays.rules";

const clip = (over: Partial<ReplaysClip>): ReplaysClip => ({
  id: "c1",
  round: 1,
  status: "ready",
  score: 20,
  label: "kill · a → b",
  side: "CT",
  ...over,
});

describe("modes", () => {
  it.each([
    [{ pcs: 1, role: "main", output: "obs" }, "one", true],
    [{ pcs: 1, role: "replay", output: "obs" }, "one", true],
    [{ pcs: 1, role: "main", output: "vmix" }, "one", false],
    [{ pcs: 3, role: "main", output: "obs" }, "one", true],
    [{ pcs: 2, role: "main", output: "obs" }, "main", false],
    [{ pcs: 2, role: "replay", output: "vmix" }, "replay", false],
  ])("%j is %s, may play %s", (s, mode, play) => {
    expect(modeOf(s)).toBe(mode);
    expect(mayPlay(s)).toBe(play);
  });
});

describe("the wizard's pending changes", () => {
  const stored = { enabled: false, obs: { host: "", port: 4455, password: "" } } as unknown as ReplaysSettings;
  it("shows a change at once and drops only its own members afterwards", () => {
    const change = { obs: { host: "127.0.0.1", port: 4455, password: "x" } };
    const pending = { ...change, enabled: true };
    expect(laySettings(stored, pending).obs.host).toBe("127.0.0.1");
    expect(withoutMembers(pending, change)).toEqual({ enabled: true });
    expect(laySettings(stored, withoutMembers(pending, change)).obs.host).toBe("");
  });
});

describe("the connection form", () => {
  it.each([
    ["4455", 1, 4455],
    ["", 4455, 4455],
    ["0", 8088, 8088],
    ["00", 8088, 8088],
    ["9000", 8088, 9000],
  ])("port field %j with stored %d saves %d", (field, stored, want) => expect(portValue(field, stored)).toBe(want));
  it.each([
    ["44a55", "4455"],
    ["abc", ""],
    [" 80 80 ", "8080"],
    ["-1", "1"],
    ["٣٣", ""],
  ])("typed %j shows %j", (typed, shown) => expect(portField(typed)).toBe(shown));
  it("drops white space around the address", () => expect(hostField("  10.0.0.2 \t")).toBe("10.0.0.2"));
  it.each([
    [1, -1, 1],
    [2, -1, 1],
    [20, 1, 20],
    [19, 1, 20],
  ] as const)("tab %d stepped by %d gives %d", (n, d, want) => expect(stepTab(n, d)).toBe(want));
});

describe("timings", () => {
  it.each([
    ["preRollMs", -1, 900],
    ["postRollMs", 1, 2100],
    ["crossfadeMs", -1, 300],
  ] as const)("%s stepped by %d gives %d, the rest unchanged", (key, d, want) => {
    const next = stepTiming(TIMING_RESET, key, d);
    expect(next[key]).toBe(want);
    expect({ ...next, [key]: TIMING_RESET[key] }).toEqual(TIMING_RESET);
  });
  it("minus stops at zero, plus has no limit", () => {
    expect(stepTiming({ ...TIMING_RESET, crossfadeMs: 50 }, "crossfadeMs", -1).crossfadeMs).toBe(0);
    expect(stepTiming({ ...TIMING_RESET, crossfadeMs: 0 }, "crossfadeMs", -1).crossfadeMs).toBe(0);
    expect(stepTiming({ ...TIMING_RESET, preRollMs: 99_900 }, "preRollMs", 1).preRollMs).toBe(100_000);
  });
  it("reset sends all six members, the one no view shows too", () =>
    expect(TIMING_RESET).toEqual({
      preRollMs: 1000,
      postRollMs: 2000,
      joinWindowMs: 3000,
      switchLeadMs: 800,
      minSwitchIntervalMs: 800,
      crossfadeMs: 400,
    }));
  it.each([
    [1000, "1.0"],
    [0, "0.0"],
    [2350, "2.4"],
    [800, "0.8"],
  ])("%d ms shows %s s", (ms, s) => expect(timingSeconds(ms)).toBe(s));
  it.each([
    ["one", "obs", ["preRollMs", "postRollMs", "joinWindowMs", "crossfadeMs"]],
    ["one", "vmix", ["preRollMs", "postRollMs", "joinWindowMs"]],
    ["main", "vmix", ["preRollMs", "postRollMs", "joinWindowMs", "switchLeadMs"]],
  ] as const)("mode %s with %s shows %j", (mode, output, want) => expect(timingMembers(mode, output)).toEqual(want));
  it.each([
    [1000, 900, 0],
    [1000, 3600, 3],
    [1000, 3400, 2],
  ])("following at %d seen at %d is %d s ago", (at, now, s) => expect(secondsAgo(at, now)).toBe(s));
});

describe("the clip list", () => {
  it("orders rounds by number, highest first, keeping each round's order", () => {
    const clips = [
      clip({ id: "a", round: 9 }),
      clip({ id: "b", round: 10 }),
      clip({ id: "c", round: 12 }),
      clip({ id: "d", round: 9 }),
    ];
    const groups = groupRounds(clips);
    expect(groups.map((g) => g.round)).toEqual([12, 10, 9]);
    expect(at(groups, 2, "round group").clips.map((c) => c.id)).toEqual(["a", "d"]);
  });

  it.each([
    {
      name: "the maximum of 40 marks",
      scores: [
        [40, "ready"],
        [20, "ready"],
      ],
      marked: [true, false],
    },
    {
      name: "ties mark both",
      scores: [
        [55, "ready"],
        [55, "failed"],
        [30, "ready"],
      ],
      marked: [true, true, false],
    },
    {
      name: "39 marks none",
      scores: [
        [39, "ready"],
        [10, "ready"],
      ],
      marked: [false, false],
    },
    {
      name: "a missed clip never counts nor marks",
      scores: [
        [90, "missed"],
        [45, "ready"],
      ],
      marked: [false, true],
    },
    { name: "only missed clips: best 0", scores: [[80, "missed"]], marked: [false] },
  ])("best clip per round: $name", ({ scores, marked }) => {
    const clips = scores.map(([score, status], i) =>
      clip({ id: String(i), score: score as number, status: status as string }),
    );
    const best = bestScore(clips);
    expect(clips.map((c) => isBest(c, best))).toEqual(marked);
  });

  it.each([
    [4600, "0:05"],
    [400, "0:00"],
    [59_400, "0:59"],
    [59_600, "1:00"],
    [65_000, "1:05"],
    [725_000, "12:05"],
  ])("%d ms lasts %s", (ms, text) => expect(durationText(ms)).toBe(text));

  it.each([
    [clip({ lengthMs: 4600 }), true],
    [clip({ lengthMs: 0 }), false],
    [clip({ lengthMs: undefined }), false],
    [clip({ lengthMs: 3000, status: "missed" }), false],
  ])("duration chip for %j: %s", (c, shown) => expect(showsDuration(c)).toBe(shown));

  it.each([
    ["kill · kestrel → vortex · ak47 · headshot", "kestrel → vortex", "ak47 · headshot"],
    ["plain label", "plain label", ""],
    ["kill · kestrel", "kestrel", ""],
  ])("label %j: title %j, details %j", (label, title, details) =>
    expect(labelParts(label)).toEqual({ title, details }),
  );

  it.each([
    {
      name: "missed beats everything",
      c: clip({ status: "missed", id: "p" }),
      playing: "p",
      canPlay: true,
      want: "missed",
    },
    {
      name: "failed beats on air",
      c: clip({ status: "failed", id: "p" }),
      playing: "p",
      canPlay: true,
      want: "failed",
    },
    { name: "being recorded", c: clip({ status: "recording" }), playing: null, canPlay: true, want: "recording" },
    {
      name: "an unknown status is being recorded",
      c: clip({ status: "saving" }),
      playing: null,
      canPlay: true,
      want: "recording",
    },
    { name: "on air beats play", c: clip({ id: 7 }), playing: 7, canPlay: true, want: "onAir" },
    { name: "a ready clip plays", c: clip({}), playing: "other", canPlay: true, want: "play" },
    { name: "in vMix when the screen may not play", c: clip({}), playing: null, canPlay: false, want: "inVmix" },
  ])("row end: $name", ({ c, playing, canPlay, want }) => expect(rowEnd(c, playing, canPlay)).toBe(want));

  it.each([
    [[clip({}), clip({ tab: "archive" }), clip({ tab: "main" })], "vmix", "archive"],
    [[clip({ tab: "main" })], "vmix", "main"],
    [[clip({ tab: "x" })], "vmix", "main"],
    [[clip({})], "vmix", null],
    [[clip({ tab: "archive" })], "obs", null],
  ] as const)("round tab of %j with %s: %s", (clips, output, want) => expect(roundTab(clips, output)).toBe(want));
});

describe("what a sidecar restart left to tell", () => {
  it.each([
    ["no restart", null, []],
    ["not a record", "lost", []],
    ["the output kept, no clips before", { state: "kept", clipsLost: false }, []],
    ["the output kept, clips gone", { state: "kept", clipsLost: true }, ["clipsLost"]],
    ["the output lost", { state: "lost", clipsLost: false }, ["restoreLost"]],
    ["an unknown state", { state: "odd", clipsLost: true }, []],
  ])("%s", (_what, restore, warnings) => {
    expect(restoreWarnings(restore)).toEqual(warnings);
  });
});

describe("headshot parts of a clip label", () => {
  it.each([
    ["headshot", { count: null }],
    ["1 headshot", { count: 1 }],
    ["3 headshots", { count: 3 }],
    ["ak47", null],
    ["headshots", null],
    ["kestrel → headshot", null],
  ])("%j", (part, want) => expect(headshotPart(part)).toEqual(want));
});
