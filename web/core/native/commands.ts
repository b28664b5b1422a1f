// Thin wrappers over the native commands of the core and the game integration.
import { convertFileSrc, invoke } from "./bridge";
import { getVersion } from "./app";
import { alog, errStr } from "../log";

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
  mjs_installed: boolean;
  mjs_path: string | null;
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

/** A stored image's path relative to the data folder, such as `avatars/<file>` or `logos/<file>`. */
export type ImageRef = string;

export const detectSteam = () => invoke<SteamInfo>("detect_steam");
export const detectCs2 = (overrideDir?: string | null) =>
  invoke<Cs2Info>("detect_cs2", { overrideDir: overrideDir ?? null });
export const detectHlae = (overridePath?: string | null) =>
  invoke<HlaeInfo>("detect_hlae", { overridePath: overridePath ?? null });
export const installationStatus = (cs2CfgDir?: string | null) =>
  invoke<InstallationStatus>("installation_status", { cs2CfgDir: cs2CfgDir ?? null });
export const installGsiCfg = (cs2CfgDir: string, port: number) =>
  invoke<string>("install_gsi_cfg", { cs2CfgDir, port });
export const installMirvMjs = (wsPort: number) => invoke<string>("install_mirv_mjs", { wsPort });
export const installScriptCfg = (cs2CfgDir: string) => invoke<string>("install_script_cfg", { cs2CfgDir });
export const readUserCfg = (cs2CfgDir: string) => invoke<string>("read_user_cfg", { cs2CfgDir });
export const writeUserCfg = (cs2CfgDir: string, content: string) =>
  invoke<void>("write_user_cfg", { cs2CfgDir, content });

/**
 * Image bytes as a file's contents (`Uint8Array`, sent on the bridge's binary path) or as a list
 * of numbers 0 to 255 (sent as it is, so a value out of range is refused by the host rather
 * than wrapped around here).
 */
export type ImageBytes = Uint8Array | readonly number[];

export const saveAvatar = (bytes: ImageBytes, ext: string) => invoke<ImageRef>("save_avatar", { bytes, ext });
export const saveAvatarFromPath = (path: string) => invoke<ImageRef>("save_avatar_from_path", { path });
export const saveLogo = (bytes: ImageBytes, ext: string) => invoke<ImageRef>("save_logo", { bytes, ext });
export const saveLogoFromPath = (path: string) => invoke<ImageRef>("save_logo_from_path", { path });
export const avatarAbsPath = (relative: ImageRef) => invoke<string>("avatar_abs_path", { relative });
export const deleteAvatar = (relative: ImageRef) => invoke<void>("delete_avatar", { relative });

export const getAppVersion = (): Promise<string> => getVersion();

let deviceId: Promise<string | null> | null = null;

/** The device identifier, asked once per page life; a failure gives null and is not retried. */
export function getDeviceId(): Promise<string | null> {
  deviceId ??= invoke<string>("device_id").then(
    (id) => id,
    () => null,
  );
  return deviceId;
}

/** Forgets the memoised device identifier; only tests need this. */
export function resetDeviceIdForTests(): void {
  deviceId = null;
}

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

/**
 * The URL under which a stored image loads, or null when its path cannot be
 * resolved. `version` (a row's `updatedAt`) is appended so that a replaced
 * image is not served from the web view's cache.
 */
export async function imageUrl(ref: ImageRef | null | undefined, version?: number | string | null): Promise<string | null> {
  if (!ref) return null;
  try {
    const abs = await avatarAbsPath(ref);
    const url = convertFileSrc(abs);
    return version === undefined || version === null ? url : `${url}?t=${version}`;
  } catch {
    return null;
  }
}

/** Starts the loopback listener of a Google sign-in; resolves with its callback URL. */
export const startGoogleOauthListener = () => invoke<string>("start_google_oauth_listener");
