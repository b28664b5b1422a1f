import { afterEach, describe, expect, it, vi } from "vitest";
import { alog, errStr, logLine } from "./log";
import { openLogsFolder } from "./native/services";
import { installFakeMokrel } from "../test/fake-mokrel";

afterEach(() => vi.restoreAllMocks());

describe("errStr", () => {
  class CfgError extends Error {
    name = "CfgError";
  }
  it.each<[string, unknown, string]>([
    ["an error object", new TypeError("bad thing"), "TypeError: bad thing"],
    ["an error subclass", new CfgError("no cfg"), "CfgError: no cfg"],
    ["a plain text", "cfg dir does not exist: C:\\x", "cfg dir does not exist: C:\\x"],
    ["null", null, "null"],
    ["undefined", undefined, "undefined"],
    ["a number", 42, "42"],
    ["an object without a prototype", Object.assign(Object.create(null), { code: 7 }), '{"code":7}'],
    ["an object whose toString throws", { toString: () => { throw new Error("no"); }, a: 1 }, '{"a":1}'],
    ["a cycle whose toString throws", cyclic(), "[object Object]"],
    ["an error whose message getter throws", brokenError(), "[object Error]"],
    ["a revoked proxy", revoked(), "[unprintable value]"],
    ["a symbol", Symbol("s"), "Symbol(s)"],
  ])("%s", (_, value, want) => expect(errStr(value)).toBe(want));

  function cyclic() {
    const o: Record<string, unknown> = { toString: () => { throw new Error("no"); } };
    o.self = o;
    return o;
  }
  function brokenError() {
    const e = new Error("x");
    Object.defineProperty(e, "message", { get: () => { throw new Error("no"); } });
    Object.defineProperty(e, "toString", { value: () => { throw new Error("no"); } });
    return e;
  }
  function revoked() {
    const { proxy, revoke } = Proxy.revocable({}, {});
    revoke();
    return proxy;
  }
});

describe("alog", () => {
  it("formats the line with ISO milliseconds and the tag in brackets", () => {
    expect(logLine("boot", "mokrel app v1.1.1", new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)))).toBe(
      "2026-01-02T03:04:05.006Z [boot] mokrel app v1.1.1",
    );
  });

  it("writes the console and sends append_app_log without waiting", () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const fake = installFakeMokrel({ append_app_log: () => null });
    alog("huds", "imported x");
    expect(fake.calls).toHaveLength(1);
    expect(fake.calls[0].cmd).toBe("append_app_log");
    expect(fake.calls[0].args?.line).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[huds\] imported x$/);
    expect(info).toHaveBeenCalledWith(fake.calls[0].args?.line);
  });

  it("never fails: neither a failing command nor a missing bridge reaches the caller", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      expect(() => alog("auth", "no bridge")).not.toThrow();
      installFakeMokrel({
        append_app_log: () => {
          throw new Error("disk full");
        },
      });
      expect(() => alog("auth", "refused")).not.toThrow();
      await new Promise((r) => setTimeout(r, 0));
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });

  it("openLogsFolder passes the command's failure on", async () => {
    installFakeMokrel({
      open_logs_folder: () => {
        throw new Error("spawn xdg-open: not found");
      },
    });
    await expect(openLogsFolder()).rejects.toBe("spawn xdg-open: not found");
  });
});
