import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as app from "./app";
import * as game from "./game";
import * as services from "./services";
import { installFakeMokrel } from "../../test/fake-mokrel";
import { at } from "../../test/present";

beforeEach(() => {
  services.resetDeviceIdForTests();
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("command wrappers send the command's argument keys", () => {
  const bytes = new Uint8Array([1, 2, 255]);
  const launch: game.LaunchArgs = {
    hlae_path: "C:\\HLAE\\HLAE.exe",
    cs2_exe: "C:\\cs2\\cs2.exe",
    width: 1920,
    height: 1080,
    windowed: true,
    borderless: false,
    insecure: true,
    disable_steam_storage: true,
    tools: false,
    netcon_port: 31340,
  };
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown> | undefined]>([
    ["detectSteam", () => game.detectSteam(), "detect_steam", undefined],
    ["detectCs2 without a folder", () => game.detectCs2(), "detect_cs2", { overrideDir: null }],
    ["detectCs2 with a folder", () => game.detectCs2("D:\\cs2"), "detect_cs2", { overrideDir: "D:\\cs2" }],
    ["detectHlae without a path", () => game.detectHlae(), "detect_hlae", { overridePath: null }],
    ["detectHlae with a path", () => game.detectHlae("/h.exe"), "detect_hlae", { overridePath: "/h.exe" }],
    ["installationStatus", () => game.installationStatus(), "installation_status", { cs2CfgDir: null, port: null }],
    [
      "installationStatus for a port",
      () => game.installationStatus("/cfg", 9960),
      "installation_status",
      { cs2CfgDir: "/cfg", port: 9960 },
    ],
    ["lastGameEnd", () => game.lastGameEnd(), "last_game_end", undefined],
    ["installGsiCfg", () => game.installGsiCfg("/cfg", 9940), "install_gsi_cfg", { cs2CfgDir: "/cfg", port: 9940 }],
    ["installMirvMjs", () => game.installMirvMjs(9940), "install_mirv_mjs", { wsPort: 9940 }],
    ["installScriptCfg", () => game.installScriptCfg("/cfg"), "install_script_cfg", { cs2CfgDir: "/cfg" }],
    ["readUserCfg", () => game.readUserCfg("/cfg"), "read_user_cfg", { cs2CfgDir: "/cfg" }],
    [
      "writeUserCfg",
      () => game.writeUserCfg("/cfg", "bind x"),
      "write_user_cfg",
      { cs2CfgDir: "/cfg", content: "bind x" },
    ],
    ["launchHlae", () => game.launchHlae(launch), "launch_hlae", { args: launch }],
    ["saveAvatar", () => services.saveAvatar(bytes, "png"), "save_avatar", { bytes, ext: "png" }],
    ["saveAvatarFromPath", () => services.saveAvatarFromPath("/a.png"), "save_avatar_from_path", { path: "/a.png" }],
    ["saveLogo", () => services.saveLogo(bytes, "webp"), "save_logo", { bytes, ext: "webp" }],
    [
      "saveAvatar with a list",
      () => services.saveAvatar([1, 2, 256], "png"),
      "save_avatar",
      { bytes: [1, 2, 256], ext: "png" },
    ],
    ["saveLogo with a list", () => services.saveLogo([0, 255], "png"), "save_logo", { bytes: [0, 255], ext: "png" }],
    ["saveLogoFromPath", () => services.saveLogoFromPath("/l.png"), "save_logo_from_path", { path: "/l.png" }],
    ["avatarAbsPath", () => services.avatarAbsPath("logos/x.png"), "avatar_abs_path", { relative: "logos/x.png" }],
    ["deleteAvatar", () => services.deleteAvatar("avatars/x.png"), "delete_avatar", { relative: "avatars/x.png" }],
    ["getAppVersion", () => app.getAppVersion(), "plugin:app|version", undefined],
  ])("%s", async (_, call, cmd, args) => {
    const fake = installFakeMokrel({ [cmd]: () => "ok", append_app_log: () => null });
    await expect(call()).resolves.toBe(cmd === "launch_hlae" ? undefined : "ok");
    const sent = fake.calls.filter((c) => c.cmd !== "append_app_log");
    expect(sent).toEqual([{ cmd, args }]);
    if (args)
      for (const k of Object.keys(args))
        expect(Object.prototype.hasOwnProperty.call(at(sent, 0, "bridge call").args, k)).toBe(true);
  });

  it("passes a command's error text through unchanged", async () => {
    installFakeMokrel({
      install_gsi_cfg: () => {
        throw new Error("cfg dir does not exist: /nope");
      },
    });
    await expect(game.installGsiCfg("/nope", 9940)).rejects.toBe("cfg dir does not exist: /nope");
  });
});

describe("getDeviceId", () => {
  it("asks once, shares the pending call and keeps the result", async () => {
    const fake = installFakeMokrel({ device_id: () => "a".repeat(64) });
    const [a, b] = await Promise.all([services.getDeviceId(), services.getDeviceId()]);
    expect(a).toBe("a".repeat(64));
    expect(b).toBe(a);
    await services.getDeviceId();
    expect(fake.calls.filter((c) => c.cmd === "device_id")).toHaveLength(1);
  });

  it("turns a failure into null and does not retry", async () => {
    const fake = installFakeMokrel({
      device_id: () => {
        throw new Error("read machine id: not found");
      },
    });
    await expect(services.getDeviceId()).resolves.toBeNull();
    fake.on("device_id", () => "b".repeat(64));
    await expect(services.getDeviceId()).resolves.toBeNull();
    expect(fake.calls.filter((c) => c.cmd === "device_id")).toHaveLength(1);
  });
});

describe("launchHlae logging", () => {
  const base: game.LaunchArgs = {
    hlae_path: "C:\\HLAE\\HLAE.exe",
    cs2_exe: "C:\\cs2\\game\\bin\\win64\\cs2.exe",
    width: 1280,
    height: 720,
    windowed: false,
    borderless: true,
    insecure: true,
    disable_steam_storage: true,
    tools: true,
    netcon_port: 31340,
  };
  it.each([
    [base, " cfg=default"],
    [{ ...base, script_cfg_name: "mokrel_observe" }, " cfg=mokrel_observe"],
  ])("line %#", (args, tail) => {
    expect(game.launchLogLine(args)).toBe(
      'launching CS2 via HLAE: hlae="C:\\HLAE\\HLAE.exe" cs2="C:\\cs2\\game\\bin\\win64\\cs2.exe" 1280x720' +
        " windowed=false borderless=true insecure=true tools=true" +
        tail,
    );
  });

  const logged = (fake: ReturnType<typeof installFakeMokrel>) =>
    fake.calls.filter((c) => c.cmd === "append_app_log").map((c) => String(c.args?.line).replace(/^\S+ /, ""));

  it("logs the attempt and success", async () => {
    const fake = installFakeMokrel({ launch_hlae: () => null, append_app_log: () => null });
    await game.launchHlae(base);
    expect(logged(fake)).toEqual([`[launch] ${game.launchLogLine(base)}`, "[launch] HLAE spawned OK"]);
  });

  it("logs a failure and rejects with the same error", async () => {
    const fake = installFakeMokrel({
      launch_hlae: () => {
        throw new Error("spawn HLAE: not found");
      },
      append_app_log: () => null,
    });
    await expect(game.launchHlae(base)).rejects.toBe("spawn HLAE: not found");
    expect(logged(fake)[1]).toBe("[launch] HLAE spawn FAILED: spawn HLAE: not found");
  });
});

describe("imageUrl", () => {
  it.each<[string | null, number | undefined, string | null]>([
    ["avatars/p.png", undefined, "asset://localhost/%2Fdata%2Fmokrel%2Favatars%2Fp.png"],
    ["logos/t.webp", 1700000000000, "asset://localhost/%2Fdata%2Fmokrel%2Flogos%2Ft.webp?t=1700000000000"],
    ["avatars/gone.png", 5, null],
    [null, 5, null],
  ])("%s", async (ref, version, want) => {
    installFakeMokrel({
      avatar_abs_path: (a) => {
        if (a?.relative === "avatars/gone.png") throw new Error("not found");
        return `/data/mokrel/${a?.relative}`;
      },
    });
    await expect(services.imageUrl(ref, version)).resolves.toBe(want);
  });
});
