// The program's own services as native commands: stored images, the device identifier, the app
// log and the backup bundles.
import { convertFileSrc, invoke } from "./bridge";

/** A stored image's path relative to the data folder, such as `avatars/<file>` or `logos/<file>`. */
export type ImageRef = string;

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

let deviceId: Promise<string | null> | null = null;

/** The device identifier, asked once per page life; a failure gives null and is not retried. */
export function getDeviceId(): Promise<string | null> {
  deviceId ??= invoke<string>("device_id").then(
    (id) => id,
    () => null,
  );
  return deviceId;
}

/**
 * The program's answer to the first check of the stored sign-in, which it sent as it started:
 * the reply to GET `url` (status and body), or why there was none; `stored: false` when
 * auth.json (read by the program) holds no sign-in. Null when the program could not read the
 * file or gave its answer already (a reloaded page checks for itself).
 */
export type EarlyAccountAnswer =
  | { url: string; status: number; body: string }
  | { url: string; error: string; timedOut: boolean }
  | { stored: false }
  | null;

/** The program's answer; null also when the command fails (the page then sends the check itself). */
export const firstAccountCheck = (): Promise<EarlyAccountAnswer> =>
  invoke<EarlyAccountAnswer>("first_account_check").catch(() => null);

/** Forgets the memoised device identifier; only tests need this. */
export function resetDeviceIdForTests(): void {
  deviceId = null;
}

/**
 * The URL under which a stored image loads, or null when its path cannot be
 * resolved. `version` (a row's `updatedAt`) is appended so that a replaced
 * image is not served from the web view's cache.
 */
export async function imageUrl(
  ref: ImageRef | null | undefined,
  version?: number | string | null,
): Promise<string | null> {
  if (!ref) return null;
  try {
    const abs = await avatarAbsPath(ref);
    const url = convertFileSrc(abs);
    return version === undefined || version === null ? url : `${url}?t=${version}`;
  } catch {
    return null;
  }
}

/** Appends one line to the app log. */
export const appendAppLog = (line: string) => invoke<void>("append_app_log", { line });

/** Opens the logs folder in the system's file manager. */
export const openLogsFolder = () => invoke<void>("open_logs_folder");

export const exportBundle = (path: string, json: string, media: string[]) =>
  invoke<void>("export_bundle", { path, json, media });
/** The bundle's data.json, checked through with the whole archive; writes nothing. */
export const readBundle = (path: string) => invoke<string>("import_bundle", { path });
/** Restores the bundle's images, when its data.json is still the `checked` text. */
export const restoreBundleImages = (path: string, checked: string) =>
  invoke<string>("import_bundle", { path, checked });
