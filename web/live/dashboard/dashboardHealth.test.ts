// @vitest-environment node
import en from "../../i18n/en/dashboard.json";
import { SIDECAR_SERVICE, sidecarStatusShape } from "../../core/sidecar";
import { v } from "../../core/replyShape";
import { crashOf, EXIT_CLASS_KEYS, exitClassKey, gameEnd, pauseOf, sidecarChip } from "./dashboardHealth";

describe("the last game's end", () => {
  const crash = {
    pid: 7172,
    code: "0xc0000005",
    how: "crash: access violation",
    abnormal: true,
    atMs: 1_760_000_000_000,
  };
  it.each<[string, unknown, ReturnType<typeof gameEnd>]>([
    ["none yet", null, null],
    ["a crash", crash, crash],
    [
      "no exit code to be had",
      { ...crash, code: null, how: "exit code unavailable" },
      { ...crash, code: null, how: "exit code unavailable" },
    ],
    ["without its class", { ...crash, how: 3 }, null],
    ["without a time", { ...crash, atMs: "now" }, null],
    ["wrong-typed members dropped", { ...crash, pid: "7172", abnormal: "yes" }, { ...crash, pid: 0, abnormal: false }],
  ])("%s", (_n, reply, want) => expect(gameEnd(reply)).toEqual(want));

  it("only an abnormal end is said", () => {
    expect(crashOf(gameEnd(crash))).toEqual(crash);
    expect(crashOf(gameEnd({ ...crash, code: "0x00000000", how: "normal exit", abnormal: false }))).toBeNull();
    expect(crashOf(null)).toBeNull();
  });
});

describe("exit classes", () => {
  it("each known class has its English text, which is the class itself", () => {
    for (const [how, key] of Object.entries(EXIT_CLASS_KEYS)) {
      expect(exitClassKey(how)).toBe(key);
      expect(en.health.exit[key]).toBe(how);
    }
    expect(exitClassKey("normal exit")).toBeNull();
    expect(exitClassKey("toString")).toBeNull();
  });
});

describe("the sidecar chip", () => {
  // Worded as the notice beside it: a held port is not called silence.
  it.each<[string, Parameters<typeof sidecarChip>[0], number | null, ReturnType<typeof sidecarChip>]>([
    ["answers", { kind: "answers" }, 9940, { tone: "good", key: "sidecarUp" }],
    ["before its status", { kind: "answers" }, null, { tone: "dim", key: "sidecarAsking" }],
    ["held", { kind: "held", port: 9940, seconds: 4 }, null, { tone: "bad", key: "sidecarHeld" }],
    [
      "cannot listen",
      { kind: "cannotListen", port: 9941, seconds: null },
      null,
      { tone: "bad", key: "sidecarCannotListen" },
    ],
    ["hung", { kind: "hung" }, null, { tone: "bad", key: "sidecarDown" }],
  ])("%s", (_n, health, port, want) => expect(sidecarChip(health, port)).toEqual(want));

  it("each key has its English text", () => {
    for (const key of ["sidecarUp", "sidecarAsking", "sidecarDown", "sidecarHeld", "sidecarCannotListen"] as const)
      expect(en.health[key]).toContain("{{port}}");
  });
});

describe("the game chip, from the status as its shape reads it", () => {
  const statusWith = (more: Record<string, unknown>) =>
    v.parse(sidecarStatusShape, { service: SIDECAR_SERVICE, port: 9940, ...more });
  it.each<[string, Record<string, unknown>, string | null]>([
    ["the Ts' timeout", { game: { pause: "timeout_t" } }, "timeoutT"],
    ["the CTs' timeout", { game: { pause: "timeout_ct" } }, "timeoutCt"],
    ["a technical pause", { game: { pause: "paused", map: "de_nuke", round: 12 } }, "paused"],
    ["no pause", { game: { pause: null } }, null],
    ["another countdown phase", { game: { pause: "freezetime" } }, null],
    ["a member of another kind", { game: { pause: ["paused"] } }, null],
    ["an inherited name", { game: { pause: "toString" } }, null],
    ["no game", { game: null }, null],
    ["a game of another kind", { game: "paused" }, null],
    ["a status without a game", {}, null],
  ])("%s", (_n, more, want) => {
    const status = statusWith(more);
    expect(pauseOf(status)).toBe(want);
    if (want) expect(en.health[want as "paused"]).toBeTruthy();
  });

  it("no status, no chip", () => expect(pauseOf(null)).toBeNull());
});
