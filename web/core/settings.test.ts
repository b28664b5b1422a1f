import { describe, expect, it, vi } from "vitest";
import { Failure } from "./codedFailure";
import { createSettings, DEFAULT_ACTIVE_MAPS, SETTINGS_DEFAULTS } from "./settings";
import type { KvStore } from "./native/store-types";
import { installFakeMokrel } from "../test/fake-mokrel";
import { storeHandlers } from "../test/storeFake";

/** A store over a plain object; `disk` is what the last save wrote. */
function memoryStore(initial: Record<string, unknown> = {}) {
  const mem: Record<string, unknown> = { ...initial };
  const disk = { current: JSON.stringify(initial) };
  let opens = 0;
  const store: KvStore = {
    get: async <T>(k: string) => (k in mem ? (mem[k] as T) : undefined),
    entries: async <T>() => Object.entries(mem) as [string, T][],
    set: async (k, v) => void (mem[k] = v),
    setAndSave: async (k, v) => {
      mem[k] = v;
      disk.current = JSON.stringify(mem);
    },
    delete: async (k) => delete mem[k],
    save: async () => void (disk.current = JSON.stringify(mem)),
  };
  return { open: async () => (opens++, store), disk, opens: () => opens };
}

describe("getSettings", () => {
  it("a fresh file reads every default", async () => {
    const { open } = memoryStore();
    const s = await createSettings(open).getSettings();
    expect(s).toEqual(SETTINGS_DEFAULTS);
    expect(Object.keys(s)).toEqual(Object.keys(SETTINGS_DEFAULTS));
    expect(s.observerEngine).toBe("ao2");
    expect(s.activeMaps).toEqual([...DEFAULT_ACTIVE_MAPS]);
    expect(s.activeMaps).not.toBe(DEFAULT_ACTIVE_MAPS);
  });

  it.each<[string, Record<string, unknown>, Partial<typeof SETTINGS_DEFAULTS>]>([
    ["a port of 0 is no port", { gsiPort: 0 }, { gsiPort: 9940 }],
    // The same rule as the program's own reader of gsiPort (configured_gsi_port).
    ["a port written 9948.0 is 9948", JSON.parse('{"gsiPort": 9948.0}') as Record<string, unknown>, { gsiPort: 9948 }],
    ["a port with a fraction is no port", { gsiPort: 9948.5 }, { gsiPort: 9940 }],
    ["null reads the default", { gsiPort: null, launchWindowed: null }, { gsiPort: 9940, launchWindowed: true }],
    ["a stored null of a nullable key stays null", { hlaePath: null }, { hlaePath: null }],
    [
      "false is a value",
      { analyticsEnabled: false, launchBorderless: false },
      { analyticsEnabled: false, launchBorderless: false },
    ],
    ["an empty map pool is a value", { activeMaps: [] }, { activeMaps: [] }],
    ["a port typed as text reads the default", { netconPort: "31340" }, {}],
    [
      "each wrong-typed member takes its own default, the rest are kept",
      { gsiPort: 9960, launchWindowed: "yes", activeMaps: ["de_nuke", 3], observerEngine: "neural", hlaePath: 7 },
      { gsiPort: 9960 },
    ],
    ["a fractional size", { launchWidth: 1920.5 }, {}],
  ])("%s", async (_, stored, want) => {
    const { open } = memoryStore(stored);
    const s = await createSettings(open).getSettings();
    expect(s).toEqual({ ...SETTINGS_DEFAULTS, ...want });
  });

  it("names the members it could not use", async () => {
    const { open } = memoryStore({ gsiPort: "9940", launchTools: 1, activeMatchId: "m1" });
    expect((await createSettings(open).readSettings()).problem).toEqual({
      unreadable: null,
      wrongTyped: ["gsiPort", "launchTools"],
      keptAside: null,
    });
  });

  it("a file that is not JSON reads as the defaults and is reported, not written", async () => {
    const refusal = "read /home/op/.local/share/mokrel/settings.json: not valid JSON";
    const settings = createSettings(() => Promise.reject(refusal));
    const r = await settings.readSettings();
    expect(r.settings).toEqual(SETTINGS_DEFAULTS);
    expect(r.problem).toEqual({ unreadable: refusal, wrongTyped: [], keptAside: null });
    // A change cannot be stored over it.
    await expect(settings.setSetting("launchTools", true)).rejects.toBe(refusal);
    // Any other failure (no program to ask) is passed on.
    await expect(createSettings(() => Promise.reject("no bridge")).getSettings()).rejects.toBe("no bridge");
  });

  it("a settings.json that is no file at all is kept aside at once and the defaults are stored anew", async () => {
    const m = memoryStore();
    const refusal = new Failure("store.not_a_file", "read /cfg/settings.json: not a regular file", {
      file: "settings.json",
    });
    let first = true;
    const putAside = vi.fn(async () => "/cfg/settings.json.unreadable-1");
    const settings = createSettings(() => {
      if (!first) return m.open();
      first = false;
      return Promise.reject(refusal);
    }, putAside);
    const r = await settings.readSettings();
    expect(r.settings).toEqual(SETTINGS_DEFAULTS);
    expect(r.problem).toEqual({ unreadable: null, wrongTyped: [], keptAside: "/cfg/settings.json.unreadable-1" });
    expect(putAside).toHaveBeenCalledTimes(1);
    await settings.setSetting("launchTools", true);
    expect(JSON.parse(m.disk.current).launchTools).toBe(true);
    // A file that could not be set aside is passed on, as any other store failure.
    const stuck = createSettings(
      () => Promise.reject(refusal),
      () => Promise.reject(new Failure("store.set_aside_failed", "set aside: busy")),
    );
    await expect(stuck.getSettings()).rejects.toMatchObject({ code: "store.set_aside_failed" });
  });

  it("never reads other keys", async () => {
    const { open } = memoryStore({ stray: 1 });
    expect(await createSettings(open).getSettings()).not.toHaveProperty("stray");
  });
});

describe("setSetting", () => {
  it("saves before it returns; null restores the default; the store opens once", async () => {
    const m = memoryStore();
    const settings = createSettings(m.open);
    await settings.setSetting("activeMatchId", "0190a000-0000-7000-8000-000000000001");
    expect(JSON.parse(m.disk.current).activeMatchId).toBe("0190a000-0000-7000-8000-000000000001");
    expect((await settings.getSettings()).activeMatchId).toBe("0190a000-0000-7000-8000-000000000001");
    await settings.setSetting("gsiPort", 3000);
    await settings.setSetting("gsiPort", null);
    expect((await settings.getSettings()).gsiPort).toBe(9940);
    expect(m.opens()).toBe(1);
  });

  it("passes a store failure on", async () => {
    const failing = createSettings(async () => ({
      get: async () => undefined,
      entries: async () => [],
      set: async () => undefined,
      setAndSave: async () => {
        throw "write settings.json: read-only file system";
      },
      delete: async () => undefined,
      save: async () => undefined,
    }));
    await expect(failing.setSetting("launchTools", true)).rejects.toBe("write settings.json: read-only file system");
  });
});

describe("settings.json through the store plugin", () => {
  it("reads defaults for a missing and a null key, and saves on set", async () => {
    const { getSettings, setSetting } = await import("./settings");
    const file: Record<string, unknown> = { gsiPort: 3000, hlaePath: null, launchTools: null };
    const fake = installFakeMokrel({
      ...storeHandlers(file),
    });
    const s = await getSettings();
    expect([s.gsiPort, s.hlaePath, s.launchTools, s.netconPort]).toEqual([3000, null, false, 31340]);
    await setSetting("activeMatchSwapSides", true);
    const ops = fake.calls.map((c) => c.cmd);
    // One read for every key, one call per change.
    expect(ops).toEqual(["plugin:store|load", "plugin:store|entries", "plugin:store|set"]);
    expect(fake.calls.at(-1)?.args).toMatchObject({ key: "activeMatchSwapSides", value: true, save: true });
    expect(fake.calls.every((c) => c.args?.path === "settings.json")).toBe(true);
    expect((await getSettings()).activeMatchSwapSides).toBe(true);
    expect(ops.filter((o) => o === "plugin:store|load")).toHaveLength(1);
  });
});
