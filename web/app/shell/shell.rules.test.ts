// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import {
  fixHealth,
  healthOf,
  flagFor,
  isActiveEntry,
  reloadedAfter,
  LANGUAGE_FLAGS,
  SIDEBAR_GROUPS,
  sidebarInitials,
  titleKey,
  topbarInitials,
  type HealthResult,
} from "./shell.rules";
import { readInstallState, type InstallReads } from "../../core/installation";
import { SUPPORTED_LANGUAGES } from "../../core/i18n";
import type { InstallationStatus } from "../../core/native/game";

describe("language-menu flags", () => {
  it.each([
    ["en", "gb"],
    ["pt", "pt"],
    ["pt-BR", "br"],
    ["es", "es"],
    ["fr", "fr"],
    ["de", "de"],
    ["pl", "pl"],
    ["tr", "tr"],
    ["uk", "ua"],
    ["ru", "ru"],
    ["ja", "gb"],
    ["", "gb"],
    ["toString", "gb"],
  ])("%s → %s", (lang, flag) => expect(flagFor(lang)).toBe(flag));

  it("every supported language has a flag", () => {
    expect(Object.keys(LANGUAGE_FLAGS)).toEqual([...SUPPORTED_LANGUAGES]);
  });
});

describe("initials", () => {
  it.each([
    { user: { handle: "_ab" }, side: "_A", top: "AB" },
    { user: { handle: "max_power", email: "m@x.org" }, side: "MA", top: "MA" },
    { user: { handle: "", email: "zoe@example.org" }, side: "ZO", top: "ZO" },
    { user: { handle: null, email: ".k9@x.org" }, side: ".K", top: "K9" },
    { user: { handle: "é!" }, side: "É!", top: "" },
    { user: { handle: "🙂x" }, side: "🙂X", top: "X" },
    { user: {}, side: "?", top: "" },
    { user: null, side: "?", top: "" },
  ])("$user.handle / $user.email → $side and $top", ({ user, side, top }) => {
    expect(sidebarInitials(user)).toBe(side);
    expect(topbarInitials(user)).toBe(top);
  });
});

describe("active sidebar entry", () => {
  it.each([
    ["/", "/", true],
    ["/live", "/", false],
    ["/huds", "/huds", true],
    ["/huds/demo", "/huds", true],
    ["/hudsx", "/huds", false],
    ["/hud-studio", "/huds", false],
    ["/auto-observer", "/auto-observer", true],
  ])("%s with entry %s → %s", (path, entry, want) => expect(isActiveEntry(path, entry)).toBe(want));
});

describe("top-bar title", () => {
  it.each([
    ["/", "dashboard"],
    ["/auto-observer", "autoObserver"],
    ["/profile", "profile"],
    ["/stats", "stats"],
    ["/hud-studio", null],
    ["/auto-observer-2", null],
    ["/huds/x", null],
    ["/constructor", null],
  ])("%s → %s", (path, key) => expect(titleKey(path)).toBe(key));
});

describe("sidebar", () => {
  it("names the route module of each entry", () => {
    const modules = SIDEBAR_GROUPS.flatMap((g) => g.entries.map((e) => e.module));
    expect(modules).toEqual([
      "_app.index",
      "_app.live",
      "_app.huds",
      "_app.stats",
      "_app.auto-observer",
      "_app.replays",
      "_app.cinematics",
      "_app.xray",
      "_app.cameras",
      "_app.players",
      "_app.teams",
      "_app.matches",
      "_app.tournaments",
      "_app.coaches",
      "_app.settings",
      "_app.profile",
    ]);
  });
});

describe("CS2-files health", () => {
  const status = (gsi: boolean, mjs: boolean, script: boolean, onPort = 3000): InstallationStatus => ({
    gsi_cfg_installed: gsi,
    gsi_cfg_path: null,
    gsi_cfg_port: gsi ? onPort : null,
    gsi_cfg_current: gsi && onPort === 3000,
    mjs_installed: mjs,
    mjs_path: null,
    mjs_port: mjs ? onPort : null,
    mjs_current: mjs && onPort === 3000,
    script_cfg_installed: script,
    script_cfg_path: null,
  });
  const deps = (over: Partial<InstallReads> = {}): InstallReads => ({
    getSettings: async () => ({ cs2InstallDir: "/games/cs2", gsiPort: 3000 }),
    detectCs2: async () => ({
      installed: true,
      install_dir: "/games/cs2",
      cfg_dir: "/games/cs2/game/csgo/cfg",
      exe_path: null,
    }),
    installationStatus: async () => status(true, true, true),
    ...over,
  });

  it.each<{ name: string; d: Partial<InstallReads>; want: Partial<HealthResult> }>([
    { name: "all installed", d: {}, want: { ok: true, cs2Missing: false, missing: [], stale: [] } },
    {
      name: "installed for another port: out of date",
      d: { installationStatus: async () => status(true, true, true, 9940) },
      want: { ok: false, missing: [], stale: ["gsi", "mirv"], stalePort: 9940 },
    },
    {
      name: "one missing, the other on the old port",
      d: { installationStatus: async () => status(false, true, true, 9940) },
      want: { ok: false, missing: ["gsi"], stale: ["mirv"] },
    },
    {
      name: "only the mirv script missing",
      d: { installationStatus: async () => status(true, false, true) },
      want: { ok: false, missing: ["mirv"] },
    },
    {
      name: "all missing, in order",
      d: { installationStatus: async () => status(false, false, false) },
      want: { ok: false, missing: ["gsi", "mirv", "script"] },
    },
    {
      name: "no CS2",
      d: { detectCs2: async () => ({ installed: false, install_dir: null, cfg_dir: null, exe_path: null }) },
      want: { ok: false, cs2Missing: true, cfgMissingIn: null, missing: [], cfgDir: null },
    },
    {
      name: "CS2 found without its cfg folder: the folder is named, not the game",
      d: {
        detectCs2: async () => ({
          installed: false,
          install_dir: "/games/cs2",
          cfg_dir: null,
          exe_path: "/games/cs2/game/bin/win64/cs2.exe",
        }),
      },
      want: { ok: false, cs2Missing: true, cfgMissingIn: "/games/cs2", cfgDir: null },
    },
    {
      name: "detection failing",
      d: {
        detectCs2: async () => {
          throw "registry unreadable";
        },
      },
      want: { ok: false, cs2Missing: true, cfgDir: null },
    },
  ])("$name", async ({ d, want }) => {
    expect(healthOf(await readInstallState(deps(d)))).toMatchObject({ gsiPort: 3000, ...want });
  });

  it("asks the status for the configured port", async () => {
    const st = vi.fn(deps().installationStatus);
    await readInstallState(deps({ installationStatus: st }));
    expect(st.mock.calls).toEqual([["/games/cs2/game/csgo/cfg", 3000]]);
  });

  it("passes the stored CS2 folder, or null, to the detection", async () => {
    const detect = vi.fn(deps().detectCs2);
    await readInstallState(deps({ detectCs2: detect }));
    await readInstallState(
      deps({ detectCs2: detect, getSettings: async () => ({ cs2InstallDir: null, gsiPort: 9940 }) }),
    );
    expect(detect.mock.calls).toEqual([["/games/cs2"], [null]]);
  });

  it("a failing status query raises (the banner keeps what it showed)", async () => {
    await expect(
      readInstallState(
        deps({
          installationStatus: async () => {
            throw "cfg dir does not exist: /x";
          },
        }),
      ),
    ).rejects.toBe("cfg dir does not exist: /x");
  });

  const health = (
    missing: HealthResult["missing"],
    cfgDir: string | null = "/cfg",
    stale: HealthResult["stale"] = [],
  ): HealthResult => ({
    ok: false,
    cs2Missing: false,
    cfgMissingIn: null,
    missing,
    stale,
    stalePort: null,
    cfgDir,
    gsiPort: 3000,
  });

  it.each<{
    name: string;
    missing: HealthResult["missing"];
    stale?: HealthResult["stale"];
    failOn?: string;
    want: string[];
    error?: unknown;
  }>([
    { name: "only the mirv script", missing: ["mirv"], want: ["mirv 3000"] },
    {
      name: "missing first, then the ones on the old port",
      missing: ["script"],
      stale: ["gsi", "mirv"],
      want: ["script /cfg", "gsi /cfg 3000", "mirv 3000"],
    },
    {
      name: "all three in order",
      missing: ["gsi", "mirv", "script"],
      want: ["gsi /cfg 3000", "mirv 3000", "script /cfg"],
    },
    {
      name: "the first failure stops the fix",
      missing: ["gsi", "mirv", "script"],
      failOn: "mirv",
      want: ["gsi /cfg 3000", "mirv 3000"],
      error: "write mokrel-mirv.mjs: disk full",
    },
  ])("fix: $name", async ({ missing, stale, failOn, want, error }) => {
    const calls: string[] = [];
    const step = (kind: string, line: string) => {
      calls.push(line);
      if (kind === failOn) throw "write mokrel-mirv.mjs: disk full";
    };
    const run = fixHealth(health(missing, "/cfg", stale), {
      installGsiCfg: async (d, p) => step("gsi", `gsi ${d} ${p}`),
      installMirvMjs: async (p) => step("mirv", `mirv ${p}`),
      installScriptCfg: async (d) => step("script", `script ${d}`),
    });
    if (error) await expect(run).rejects.toBe(error);
    else await run;
    expect(calls).toEqual(want);
  });

  it("fix without a cfg folder fails with cs2_cfg_dir_unknown", async () => {
    const never = async () => {
      throw new Error("called");
    };
    await expect(
      fixHealth(health(["gsi"], null), { installGsiCfg: never, installMirvMjs: never, installScriptCfg: never }),
    ).rejects.toThrow("cs2_cfg_dir_unknown");
  });
});

describe("reloadedAfter", () => {
  it.each([
    ["#reloaded=crashed", "crashed"],
    ["#reloaded=memory", "memory"],
    ["#reloaded=ended", "ended"],
    ["", null],
    ["#reloaded=", null],
    ["#reloaded=crashed&x", null],
    ["#other", null],
  ])("%s is %s", (hash, want) => {
    expect(reloadedAfter(hash)).toBe(want);
  });
});
