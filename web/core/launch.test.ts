import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeMokrel, type FakeMokrel } from "../test/fake-mokrel";
import { SETTINGS_DEFAULTS, type Settings } from "./settings";

let settings: Settings;
vi.mock("./settings", async (orig) => ({
  ...(await orig<typeof import("./settings")>()),
  getSettings: async () => settings,
}));

const { isReaderLibraryPath, launchCs2 } = await import("./launch");

type Sidecar = { prepare?: unknown; cinematics?: unknown } | "down";
let fake: FakeMokrel;
let requests: string[];

function setup(opts: { hlae?: string | null; cfgDir?: string | null; sidecar: Sidecar }) {
  fake = installFakeMokrel({
    detect_cs2: () => ({
      installed: true,
      install_dir: "/g",
      cfg_dir: opts.cfgDir === undefined ? "/g/cfg" : opts.cfgDir,
      exe_path: "/g/cs2.exe",
    }),
    detect_hlae: () => ({
      installed: opts.hlae !== null,
      exe_path: opts.hlae === undefined ? "/h/HLAE.exe" : opts.hlae,
    }),
    install_mirv_mjs: () => "/data/mirv/mokrel.mjs",
    install_script_cfg: () => "/g/cfg/mokrel_mirv.cfg",
    launch_hlae: () => null,
    append_app_log: () => null,
  });
  requests = [];
  vi.stubGlobal("fetch", async (url: string, init?: RequestInit) => {
    requests.push(`${init?.method ?? "GET"} ${url}`);
    if (opts.sidecar === "down") throw new TypeError("Load failed");
    const body = url.endsWith("/ao2/prepare") ? opts.sidecar.prepare : opts.sidecar.cinematics;
    return new Response(JSON.stringify(body ?? {}), { status: 200 });
  });
}

const logs = () =>
  fake.calls.filter((c) => c.cmd === "append_app_log").map((c) => String(c.args?.line).replace(/^\S+ /, ""));
const cmds = () => fake.calls.map((c) => c.cmd).filter((c) => c !== "append_app_log");
const launched = () =>
  fake.calls.find((c) => c.cmd === "launch_hlae")?.args?.args as Record<string, unknown> | undefined;
const reader = { dllPath: "/opt/mokrel/lib/libplovik.so", missing: ["a", "b"] };

beforeEach(() => {
  settings = { ...SETTINGS_DEFAULTS, activeMaps: [] };
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => vi.unstubAllGlobals());

describe("launchCs2", () => {
  it("stops before writing anything when HLAE is not found", async () => {
    setup({ hlae: null, sidecar: { prepare: reader } });
    expect(await launchCs2()).toEqual({ ok: false, kind: "paths", missing: "hlae" });
    expect(cmds()).toEqual(["detect_cs2", "detect_hlae"]);
    expect(requests).toEqual([]);
    expect(logs()).toEqual(["[launch] blocked: HLAE not found"]);
  });

  it("with the ao2 engine hooks the prepared reader and reports its missing offsets", async () => {
    setup({ sidecar: { prepare: reader } });
    expect(await launchCs2()).toEqual({ ok: true, offsetsMissing: 2 });
    expect(cmds()).toEqual(["detect_cs2", "detect_hlae", "install_mirv_mjs", "install_script_cfg", "launch_hlae"]);
    expect(fake.calls.find((c) => c.cmd === "install_mirv_mjs")?.args).toEqual({ wsPort: 9940 });
    expect(launched()).toEqual({
      hlae_path: "/h/HLAE.exe",
      cs2_exe: "/g/cs2.exe",
      width: 1920,
      height: 1080,
      windowed: true,
      borderless: true,
      insecure: true,
      disable_steam_storage: true,
      tools: false,
      netcon_port: 31340,
      extra_hook_dlls: [reader.dllPath],
    });
    expect(logs()[0]).toBe("[launch] HLAE launch (engine=ao2, ao2 dll injected)");
    expect(logs()).toHaveLength(3);
  });

  it.each([
    [
      "classic, cinematics off, sidecar down: goes on without the reader",
      "classic",
      "down",
      { ok: true, offsetsMissing: 0 },
      true,
    ],
    [
      "ao2 with the sidecar down fails",
      "ao2",
      "down",
      { ok: false, kind: "error", error: "TypeError: Load failed" },
      false,
    ],
    [
      "ao2 refuses a library that is not ours",
      "ao2",
      { prepare: { dllPath: "C:\\Users\\x\\evil.dll", missing: [] } },
      {
        ok: false,
        kind: "error",
        error: 'Failure: the sidecar named no memory reader library of ours: "C:\\\\Users\\\\x\\\\evil.dll"',
      },
      false,
    ],
    [
      "classic with in-round cinematics needs the reader",
      "classic",
      { prepare: { dllPath: "libplovik.so" }, cinematics: { settings: { enabled: true, inRound: true } } },
      {
        ok: false,
        kind: "error",
        error: 'Failure: the sidecar named no memory reader library of ours: "libplovik.so"',
      },
      false,
    ],
  ] as const)("%s", async (_, engine, sidecar, want, launches) => {
    settings.observerEngine = engine;
    setup({ sidecar: sidecar as Sidecar });
    expect(await launchCs2()).toMatchObject(want);
    expect(launched() !== undefined).toBe(launches);
    if (launches) {
      expect(launched()).not.toHaveProperty("extra_hook_dlls");
      expect(logs()[0]).toMatch(/^\[launch\] stats: memory reader not prepared, launching without it \(/);
      expect(logs()[1]).toBe("[launch] HLAE launch (engine=classic)");
    } else {
      expect(logs().at(-1)).toBe(`[launch] failed: ${(want as { error: string }).error}`);
    }
  });

  it("without a cfg folder writes only the mirv script and launches", async () => {
    setup({ cfgDir: null, sidecar: { prepare: reader } });
    expect(await launchCs2()).toEqual({ ok: true, offsetsMissing: 2 });
    expect(cmds()).toEqual(["detect_cs2", "detect_hlae", "install_mirv_mjs", "launch_hlae"]);
  });

  it("a second call while one runs joins it instead of starting another game", async () => {
    setup({ sidecar: { prepare: reader } });
    const [a, b] = await Promise.all([launchCs2(), launchCs2()]);
    expect(a).toEqual(b);
    expect(cmds().filter((c) => c === "launch_hlae")).toHaveLength(1);
    await launchCs2();
    expect(cmds().filter((c) => c === "launch_hlae")).toHaveLength(2);
  });
});

describe("isReaderLibraryPath", () => {
  it.each([
    ["/opt/mokrel/lib/libplovik.so", true],
    ["C:\\Program Files\\mokrel\\plovik.dll", true],
    ["D:/m/plovik.dll", true],
    ["libplovik.so", false],
    ["./lib/libplovik.so", false],
    ["/tmp/../x/libplovik.so", false],
    ["/opt/mokrel/lib/other.so", false],
    ["\\\\server\\share\\plovik.dll", false],
    ["", false],
    [null, false],
  ])("%s: %s", (p, want) => {
    expect(isReaderLibraryPath(p)).toBe(want);
  });
});
