// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  addMap,
  canInstall,
  canLaunch,
  gutterLines,
  numberToStore,
  PORT_LIMITS,
  reinstallAfterPortChange,
  RESOLUTION_LIMITS,
} from "./settings.rules";

describe("numberToStore", () => {
  it.each([
    ["9940", PORT_LIMITS, 9940],
    [" 1024 ", PORT_LIMITS, 1024],
    ["65535", PORT_LIMITS, 65535],
    ["65536", PORT_LIMITS, null],
    ["1023", PORT_LIMITS, null],
    ["16", PORT_LIMITS, null],
    ["", PORT_LIMITS, null],
    ["99.5", PORT_LIMITS, null],
    ["1e4", PORT_LIMITS, null],
    ["Infinity", PORT_LIMITS, null],
    ["NaN", PORT_LIMITS, null],
    ["0x2000", PORT_LIMITS, null],
    ["2560", RESOLUTION_LIMITS, 2560],
    ["0", RESOLUTION_LIMITS, null],
    ["-1080", RESOLUTION_LIMITS, null],
    ["99999999999999999999", RESOLUTION_LIMITS, null],
  ])("%j → %s", (text, limits, want) => {
    expect(numberToStore(text, limits)).toBe(want);
  });
});

describe("addMap", () => {
  const pool = ["de_dust2", "de_nuke"];
  it.each([
    ["  DE_Vertigo ", ["de_dust2", "de_nuke", "de_vertigo"]],
    ["de_dust2", null],
    ["DE_NUKE", null],
    ["   ", null],
  ])("%j", (text, want) => {
    expect(addMap(pool, text)).toEqual(want);
  });
});

describe("gutterLines", () => {
  it.each([
    ["", 10],
    ["a\nb\nc", 10],
    [Array(14).fill("x").join("\n"), 14],
    ["a\n".repeat(10), 11],
  ])("%#", (text, want) => expect(gutterLines(text)).toBe(want));
});

describe("what the detection allows", () => {
  const cs2 = { installed: true, install_dir: "/g", cfg_dir: "/g/cfg", exe_path: "/g/cs2.exe" };
  const hlae = { installed: true, exe_path: "/h/HLAE.exe" };
  it.each([
    ["everything found", { cs2, hlae, status: null }, false, true, true],
    ["busy", { cs2, hlae, status: null }, true, false, false],
    ["no HLAE", { cs2, hlae: { installed: false, exe_path: null }, status: null }, false, true, false],
    ["no cfg folder", { cs2: { ...cs2, cfg_dir: null }, hlae, status: null }, false, false, false],
    ["nothing yet", { cs2: null, hlae: null, status: null }, false, false, false],
  ])("%s", (_, d, busy, install, launch) => {
    expect(canInstall(d, busy)).toBe(install);
    expect(canLaunch(d, busy)).toBe(launch);
  });
});

describe("reinstallAfterPortChange", () => {
  const status = (gsi: boolean, mjs: boolean) => ({
    gsi_cfg_installed: gsi,
    gsi_cfg_path: null,
    mjs_installed: mjs,
    mjs_path: null,
    script_cfg_installed: mjs,
    script_cfg_path: null,
  });
  it.each([
    [status(true, true), 9940, 9950, { gsi: true, bridge: true }],
    [status(false, true), 9940, 9950, { gsi: false, bridge: true }],
    [status(false, false), 9940, 9950, null],
    [status(true, true), 9940, 9940, null],
    [null, 9940, 9950, null],
  ])("%#", (s, a, b, want) => expect(reinstallAfterPortChange(s, a, b)).toEqual(want));
});
