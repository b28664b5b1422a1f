import en from "../../i18n/en/dashboard.json";
import { crashOf, EXIT_CLASS_KEYS, exitClassKey, gameEnd } from "./dashboardHealth";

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
