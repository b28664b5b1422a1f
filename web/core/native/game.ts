// The game integration's native commands: where Steam, CS2 and HLAE are, the files the game
// reads (game-state cfg, mirv script, the operator's own cfg) and the launch through HLAE.
import { invoke } from "./bridge";
import { alog } from "../log";
import { errStr } from "../errors";

export interface SteamInfo {
  installed: boolean;
  path: string | null;
  libraries: string[];
}

export interface Cs2Info {
  installed: boolean;
  install_dir: string | null;
  cfg_dir: string | null;
  exe_path: string | null;
}

export interface HlaeInfo {
  installed: boolean;
  exe_path: string | null;
}

export interface InstallationStatus {
  gsi_cfg_installed: boolean;
  gsi_cfg_path: string | null;
  /** The port the installed cfg posts to (null when missing or unreadable). */
  gsi_cfg_port?: number | null;
  /** Installed and posting to the port asked about, with the program's token. */
  gsi_cfg_current?: boolean;
  mjs_installed: boolean;
  mjs_path: string | null;
  mjs_port?: number | null;
  /** Installed and connecting to the port asked about. */
  mjs_current?: boolean;
  script_cfg_installed: boolean;
  script_cfg_path: string | null;
}

export interface LaunchArgs {
  hlae_path: string;
  cs2_exe: string;
  width: number;
  height: number;
  windowed: boolean;
  borderless: boolean;
  insecure: boolean;
  disable_steam_storage: boolean;
  tools: boolean;
  netcon_port: number;
  script_cfg_name?: string | null;
  extra_hook_dlls?: string[];
}

export const detectSteam = () => invoke<SteamInfo>("detect_steam");
export const detectCs2 = (overrideDir?: string | null) =>
  invoke<Cs2Info>("detect_cs2", { overrideDir: overrideDir ?? null });
export const detectHlae = (overridePath?: string | null) =>
  invoke<HlaeInfo>("detect_hlae", { overridePath: overridePath ?? null });
/** The files in the cfg folder and the mirv script, compared with `port` when one is given. */
export const installationStatus = (cs2CfgDir?: string | null, port?: number) =>
  invoke<InstallationStatus>("installation_status", { cs2CfgDir: cs2CfgDir ?? null, port: port ?? null });
/** How the last game this run followed ended (null before any): pid, code, class, abnormal, atMs. */
export const lastGameEnd = () => invoke<unknown>("last_game_end");
export const installGsiCfg = (cs2CfgDir: string, port: number) =>
  invoke<string>("install_gsi_cfg", { cs2CfgDir, port });
export const installMirvMjs = (wsPort: number) => invoke<string>("install_mirv_mjs", { wsPort });
export const installScriptCfg = (cs2CfgDir: string) => invoke<string>("install_script_cfg", { cs2CfgDir });
export const readUserCfg = (cs2CfgDir: string) => invoke<string>("read_user_cfg", { cs2CfgDir });
export const writeUserCfg = (cs2CfgDir: string, content: string) =>
  invoke<void>("write_user_cfg", { cs2CfgDir, content });

export function launchLogLine(a: LaunchArgs): string {
  return (
    `launching CS2 via HLAE: hlae="${a.hlae_path}" cs2="${a.cs2_exe}" ${a.width}x${a.height}` +
    ` windowed=${a.windowed} borderless=${a.borderless} insecure=${a.insecure} tools=${a.tools}` +
    ` cfg=${a.script_cfg_name ?? "default"}`
  );
}

/** Starts the game through HLAE, writing the attempt and its outcome to the app log. */
export async function launchHlae(args: LaunchArgs): Promise<void> {
  alog("launch", launchLogLine(args));
  try {
    await invoke<void>("launch_hlae", { args });
  } catch (e) {
    alog("launch", `HLAE spawn FAILED: ${errStr(e)}`);
    throw e;
  }
  alog("launch", "HLAE spawned OK");
}
