// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  deviceKind,
  handleToSend,
  isThisMachine,
  lastSeenHint,
  passwordChangeBody,
  passwordProblem,
} from "./profile.rules";

const NOW = 1_800_000_000_000;
const MIN = 60_000;

describe("device rows", () => {
  it.each<[string, number, ReturnType<typeof lastSeenHint>]>([
    ["90 seconds ago", 90_000, { key: "devices.activeNow", vars: {} }],
    ["2 minutes ago", 2 * MIN, { key: "devices.minutesAgo", vars: { m: 2 } }],
    ["59 minutes ago", 59 * MIN, { key: "devices.minutesAgo", vars: { m: 59 } }],
    ["60 minutes ago", 60 * MIN, { key: "devices.hoursAgo", vars: { h: 1 } }],
    ["23 hours ago", 23 * 60 * MIN + 59 * MIN, { key: "devices.hoursAgo", vars: { h: 23 } }],
    ["25 hours ago", 25 * 60 * MIN, { key: "devices.daysAgo", vars: { d: 1 } }],
    ["in the future", -5 * 60 * MIN, { key: "devices.activeNow", vars: {} }],
  ])("last seen %s", (_, ago, want) => expect(lastSeenHint(NOW - ago, NOW)).toEqual(want));

  it.each<[unknown, string]>([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["WINDOWS", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "unknown"],
    [null, "unknown"],
  ])("ua %j names %s", (ua, kind) => expect(deviceKind(ua as string)).toBe(kind));

  it.each<[string, { deviceId: string; current?: boolean }, string | null, boolean]>([
    ["the current row with this machine's id", { deviceId: "d1", current: true }, "d1", true],
    ["the current row with another id", { deviceId: "d1", current: true }, "d2", false],
    ["the current row when this id is unknown", { deviceId: "d1", current: true }, null, false],
    ["another row", { deviceId: "d1", current: false }, "d1", false],
  ])("%s", (_, d, mine, want) => expect(isThisMachine({ lastSeen: 0, ...d }, mine)).toBe(want));
});

describe("forms", () => {
  it.each<[string, string, string | null]>([
    ["max", "max", null],
    ["max", "  max  ", null],
    ["max", " maxi ", "maxi"],
    ["max", "", ""],
  ])("handle %j edited to %j sends %j", (current, typed, want) => expect(handleToSend(current, typed)).toBe(want));

  it.each<[string, string, object | null]>([
    ["1234567", "1234567", { ns: "failures", key: "account.password_too_short" }],
    ["12345678", "12345679", { ns: "profile", key: "security.noMatch" }],
    ["12345678", "12345678", null],
  ])("new %j, confirmation %j", (next, confirm, want) =>
    expect(passwordProblem(next, confirm)).toEqual(want && { ...want, values: undefined }),
  );

  it.each<[boolean, object]>([
    [true, { currentPassword: "old", newPassword: "new-pass" }],
    [false, { newPassword: "new-pass" }],
  ])("an account with a password %s sends %j", (has, body) =>
    expect(passwordChangeBody(has, "old", "new-pass")).toEqual(body),
  );
});
