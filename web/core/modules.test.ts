import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { confirmAction, registerConfirmHost, type ConfirmRequest } from "./confirmDialog";
import { checkForUpdate, checkForUpdateSilently, installUpdate } from "./updater";
import { installFakeMokrel, type FakeHandler } from "../test/fake-mokrel";
import { at } from "../test/present";

beforeEach(() => void vi.spyOn(console, "info").mockImplementation(() => {}));
afterEach(() => vi.restoreAllMocks());

const fail =
  (text: string): FakeHandler =>
  () => {
    throw new Error(text);
  };

describe("confirmAction", () => {
  it.each<{ name: string; box: FakeHandler; want: boolean; logged: boolean }>([
    { name: "OK on the system box is yes", box: () => true, want: true, logged: false },
    { name: "Cancel on the system box is no", box: () => false, want: false, logged: false },
    { name: "a failing box is no, and logged", box: fail("no display"), want: false, logged: true },
  ])("without a host (signed out): $name", async ({ box, want, logged }) => {
    const fake = installFakeMokrel({ "plugin:dialog|message": box, append_app_log: () => null });
    await expect(confirmAction("Delete HUD?")).resolves.toBe(want);
    const asked = fake.calls.filter((c) => c.cmd === "plugin:dialog|message");
    expect(asked.map((c) => c.args)).toEqual([
      { message: "Delete HUD?", title: "Are you sure?", kind: "warning", buttons: "OkCancel" },
    ]);
    const lines = fake.calls.filter((c) => c.cmd === "append_app_log").map((c) => String(c.args?.line));
    expect(lines.some((l) => l.endsWith("[dialog] confirm failed (treating as cancel): no display"))).toBe(logged);
  });

  it("without any bridge it answers no", async () => {
    await expect(confirmAction("x")).resolves.toBe(false);
  });

  it("a registered host gets the request and answers once; the system box is not used", async () => {
    const fake = installFakeMokrel({ "plugin:dialog|message": () => true });
    const requests: ConfirmRequest[] = [];
    const stop = registerConfirmHost((r) => requests.push(r));
    const answer = confirmAction("Line one\nline two", "Delete");
    expect(requests.map((r) => [r.message, r.title])).toEqual([["Line one\nline two", "Delete"]]);
    const request = at(requests, 0, "confirm request");
    request.resolve(false);
    request.resolve(true);
    await expect(answer).resolves.toBe(false);
    expect(fake.calls).toEqual([]);
    stop();
  });

  it("an old host's unregister leaves a newer host in place", async () => {
    installFakeMokrel({ "plugin:dialog|message": () => false });
    const a: ConfirmRequest[] = [];
    const b: ConfirmRequest[] = [];
    const stopA = registerConfirmHost((r) => a.push(r));
    const stopB = registerConfirmHost((r) => b.push(r));
    stopA();
    const answer = confirmAction("x");
    expect([a.length, b.length]).toEqual([0, 1]);
    at(b, 0, "confirm request").resolve(true);
    await expect(answer).resolves.toBe(true);
    stopB();
    await expect(confirmAction("y")).resolves.toBe(false);
    expect(b.length).toBe(1);
  });
});

describe("updater", () => {
  const meta = { rid: 3, currentVersion: "1.1.1", version: "1.2.0", notes: "Fixes", date: "2026-12-01T00:00:00Z" };

  it.each<[string, unknown, unknown]>([
    ["no newer release", null, null],
    ["a newer release", meta, { version: "1.2.0", notes: "Fixes", date: "2026-12-01T00:00:00Z" }],
    [
      "a release without notes or date",
      { ...meta, notes: null, date: null },
      { version: "1.2.0", notes: null, date: null },
    ],
  ])("check: %s", async (_, reply, want) => {
    installFakeMokrel({ "plugin:updater|check": () => reply });
    const u = await checkForUpdate();
    expect(u && { version: u.version, notes: u.notes, date: u.date }).toEqual(want);
  });

  it("a failed check reaches the caller, and the silent check turns it into null", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    installFakeMokrel({ "plugin:updater|check": fail("signature metadata missing") });
    await expect(checkForUpdate()).rejects.toBe("signature metadata missing");
    await expect(checkForUpdateSilently()).resolves.toBeNull();
    expect(warn).toHaveBeenCalledWith("[updater] silent check failed", "signature metadata missing");
  });

  it("installs then restarts; a failed install does not restart", async () => {
    const fake = installFakeMokrel({
      "plugin:updater|check": () => meta,
      "plugin:updater|download_and_install": () => null,
      "plugin:process|restart": () => null,
    });
    const u = (await checkForUpdate())!;
    await installUpdate(u);
    expect(fake.calls.map((c) => c.cmd)).toEqual([
      "plugin:updater|check",
      "plugin:updater|download_and_install",
      "plugin:process|restart",
    ]);
    expect(at(fake.calls, 1, "bridge call").args).toEqual({ rid: 3 });

    fake.calls.length = 0;
    fake.on("plugin:updater|download_and_install", fail("signature does not verify"));
    await expect(installUpdate(u)).rejects.toBe("signature does not verify");
    expect(fake.calls.map((c) => c.cmd)).toEqual(["plugin:updater|download_and_install"]);
  });
});
