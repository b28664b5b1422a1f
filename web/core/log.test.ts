import { afterEach, describe, expect, it, vi } from "vitest";
import { alog, logLine } from "./log";
import { openLogsFolder } from "./native/services";
import { installFakeMokrel } from "../test/fake-mokrel";
import { at } from "../test/present";

afterEach(() => vi.restoreAllMocks());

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
    const call = at(fake.calls, 0, "bridge call");
    expect(call.cmd).toBe("append_app_log");
    expect(call.args?.line).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[huds\] imported x$/);
    expect(info).toHaveBeenCalledWith(call.args?.line);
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
