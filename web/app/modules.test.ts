import { afterEach, describe, expect, it, vi } from "vitest";
import { confirmAction, registerConfirmHost, setSystemConfirm, type ConfirmRequest } from "./confirmDialog";
import { checkForUpdate, checkForUpdateSilently, installUpdate, setUpdaterPlatform, type UpdaterPlatform } from "./updater";
import { installFakeMokrel } from "../test/fake-mokrel";

afterEach(() => vi.restoreAllMocks());

describe("confirmAction", () => {
  it.each<{ name: string; box: () => Promise<boolean>; want: boolean; logged: boolean }>([
    { name: "OK on the system box is yes", box: async () => true, want: true, logged: false },
    { name: "Cancel on the system box is no", box: async () => false, want: false, logged: false },
    { name: "a failing box is no, and logged", box: () => Promise.reject("no display"), want: false, logged: true },
  ])("without a host: $name", async ({ box, want, logged }) => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    const fake = installFakeMokrel({ append_app_log: () => null });
    const seen: [string, string][] = [];
    setSystemConfirm((m, t) => (seen.push([m, t]), box()));
    await expect(confirmAction("Delete HUD?")).resolves.toBe(want);
    expect(seen).toEqual([["Delete HUD?", "Are you sure?"]]);
    const lines = fake.calls.map((c) => String(c.args?.line));
    expect(lines.some((l) => l.endsWith("[dialog] confirm failed (treating as cancel): no display"))).toBe(logged);
  });

  it("a registered host gets the request and answers once; the system box is not used", async () => {
    const box = vi.fn(async () => true);
    setSystemConfirm(box);
    const requests: ConfirmRequest[] = [];
    const stop = registerConfirmHost((r) => requests.push(r));
    const answer = confirmAction("Line one\nline two", "Delete");
    expect(requests.map((r) => [r.message, r.title])).toEqual([["Line one\nline two", "Delete"]]);
    requests[0].resolve(false);
    requests[0].resolve(true);
    await expect(answer).resolves.toBe(false);
    expect(box).not.toHaveBeenCalled();
    stop();
  });

  it("an old host's unregister leaves a newer host in place", async () => {
    const a: ConfirmRequest[] = [];
    const b: ConfirmRequest[] = [];
    const stopA = registerConfirmHost((r) => a.push(r));
    const stopB = registerConfirmHost((r) => b.push(r));
    stopA();
    const answer = confirmAction("x");
    expect([a.length, b.length]).toEqual([0, 1]);
    b[0].resolve(true);
    await expect(answer).resolves.toBe(true);
    stopB();
    setSystemConfirm(async () => false);
    await expect(confirmAction("y")).resolves.toBe(false);
    expect(b.length).toBe(1);
  });
});

describe("updater", () => {
  const plat = (over: Partial<UpdaterPlatform>): UpdaterPlatform => ({
    check: async () => null,
    downloadAndInstall: async () => {},
    relaunch: async () => {},
    ...over,
  });

  it("gives null without an update and the found fields with one", async () => {
    setUpdaterPlatform(plat({}));
    await expect(checkForUpdate()).resolves.toBeNull();
    setUpdaterPlatform(plat({ check: async () => ({ version: "1.2.0", raw: 7 }) }));
    await expect(checkForUpdate()).resolves.toEqual({ version: "1.2.0", notes: null, date: null, raw: 7 });
  });

  it("a failed check reaches the caller, and the silent check turns it into null", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    setUpdaterPlatform(plat({ check: () => Promise.reject("signature metadata missing") }));
    await expect(checkForUpdate()).rejects.toBe("signature metadata missing");
    await expect(checkForUpdateSilently()).resolves.toBeNull();
    expect(warn).toHaveBeenCalledWith("[updater] silent check failed", "signature metadata missing");
  });

  it("installs then restarts; a failed install does not restart", async () => {
    const steps: string[] = [];
    setUpdaterPlatform(plat({ downloadAndInstall: async (raw) => void steps.push(`install ${raw}`), relaunch: async () => void steps.push("relaunch") }));
    await installUpdate({ version: "1.2.0", notes: null, date: null, raw: 7 });
    expect(steps).toEqual(["install 7", "relaunch"]);
    steps.length = 0;
    setUpdaterPlatform(plat({ downloadAndInstall: () => Promise.reject("bad signature"), relaunch: async () => void steps.push("relaunch") }));
    await expect(installUpdate({ version: "1.2.0", notes: null, date: null, raw: 7 })).rejects.toBe("bad signature");
    expect(steps).toEqual([]);
  });
});
