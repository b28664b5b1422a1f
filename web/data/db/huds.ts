// The front end's one access point to installed HUDs: the `huds` table, the native HUD commands
// (install, files, overlay and toolkit processes, keybinds) and the sidecar's HUD addresses.
import { invoke } from "../../app/platform/bridge";
import { sidecarPort, sidecarUrl } from "../../app/sidecarUrl";
import { trackEvent } from "../../app/analytics";
import { alog, errStr } from "../../app/log";
import { getDb } from "./db";
import { jsonText, parseJson, readRow, selectRecords, type Field } from "./rows";


export interface Hud {
  id: string;
  slug: string;
  name: string;
  version: string;
  author: string;
  description: string;
  /** As the manifest gives it, unchecked: only `safeHex` output may reach CSS. */
  primaryColor: string;
  entry: string;
  tags: string[];
  size: number;
  installedAt: number;
  /** Time of the last install; also the cache key of the HUD's images. */
  updatedAt: number;
}

export interface HudColorEntry {
  key: string;
  default: string;
  [member: string]: unknown;
}

export interface HudColors {
  version: number;
  colors: HudColorEntry[];
}

export interface KeybindEntry {
  action: string;
  bind: string;
  label?: string;
}

export type HudPanel = unknown[];
export type HudConfig = Record<string, unknown>;
export type ColorOverrides = Record<string, string>;
export type KeybindOverrides = Record<string, string>;

const HEX6 = /^#[0-9a-fA-F]{6}$/;

/** The list of texts a `tags` column holds; anything unparsable or not a list reads as none. */
export function readTags(v: unknown): string[] {
  const parsed = Array.isArray(v) ? v : parseJson(v);
  return Array.isArray(parsed) ? parsed.filter((t): t is string => typeof t === "string") : [];
}

export const HUD_FIELDS: readonly Field<Hud>[] = [
  { key: "id", column: "id" },
  { key: "slug", column: "slug" },
  { key: "name", column: "name" },
  { key: "version", column: "version" },
  { key: "author", column: "author" },
  { key: "description", column: "description" },
  { key: "primaryColor", column: "primary_color" },
  { key: "entry", column: "entry" },
  { key: "tags", column: "tags", toDb: jsonText("[]") },
  { key: "size", column: "size" },
  { key: "installedAt", column: "installed_at" },
  { key: "updatedAt", column: "updated_at" },
];

const fromRow = (h: Hud): Hud => ({ ...h, tags: readTags(h.tags) });

export function listHuds(): Promise<Hud[]> {
  return selectRecords(HUD_FIELDS, "SELECT * FROM huds ORDER BY name COLLATE NOCASE", [], fromRow);
}

// An import lists the HUD itself, in the same native call that installed it, and answers the
// row it wrote: nothing is left for the page to record.
export async function importHud(zipPath: string): Promise<Hud> {
  return listedRow(await invoke<Record<string, unknown>>("import_hud", { zipPath }));
}

/** `bytes` may be a file as dropped: the bridge reads and sends it a piece at a time. */
export async function importHudBytes(bytes: Uint8Array | Blob): Promise<Hud> {
  return listedRow(await invoke<Record<string, unknown>>("import_hud_bytes", { bytes }));
}

const listedRow = (row: Record<string, unknown>): Hud => fromRow(readRow(HUD_FIELDS, row));

/** Removes a HUD's row; files that cannot be removed are logged and the row goes all the same. */
export async function deleteHud(id: string): Promise<void> {
  const rows = await selectRecords(HUD_FIELDS, "SELECT * FROM huds WHERE id = $1", [id], fromRow);
  const hud = rows[0];
  if (!hud) return;
  alog("huds", `deleting HUD ${hud.slug} v${hud.version || "?"}`);
  try {
    await invoke<void>("delete_hud_files", { slug: hud.slug });
  } catch (e) {
    alog("huds", `file delete failed for ${hud.slug}: ${errStr(e)}`);
  }
  const db = await getDb();
  await db.execute("DELETE FROM huds WHERE id = $1", [id]);
}

export const openHudFolder = (slug: string) => invoke<void>("open_hud_folder", { slug });

export function hudUrl(slug: string, port = sidecarPort()): string {
  return sidecarUrl(`/hud/${slug}/`, port);
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null;
const asList = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const asObject = <T>(v: unknown): T => (isObject(v) ? (v as T) : ({} as T));

export const readHudPanel = async (slug: string): Promise<HudPanel> => asList(await invoke("read_hud_panel", { slug }));
export const readHudConfig = async (slug: string): Promise<HudConfig> => asObject(await invoke("read_hud_config", { slug }));
export const writeHudConfig = (slug: string, config: HudConfig) => invoke<void>("write_hud_config", { slug, config });

/** Stores a media file in the HUD folder; resolves with its URL path "/hud/<slug>/_media/<file>". */
export const uploadHudMedia = (slug: string, bytes: Uint8Array | Blob, ext: string) =>
  invoke<string>("upload_hud_media", { slug, bytes, ext });
export const deleteHudMedia = (slug: string, urlOrFilename: string) =>
  invoke<void>("delete_hud_media", { slug, urlOrFilename });

/** The package's keybinds file as it came: the editor checks its entries. */
export const readHudKeybinds = async (slug: string): Promise<unknown[]> => asList(await invoke("read_hud_keybinds", { slug }));
export const readHudKeybindOverrides = async (slug: string): Promise<KeybindOverrides> =>
  asObject(await invoke("read_hud_keybind_overrides", { slug }));
export const writeHudKeybindOverrides = (slug: string, overrides: KeybindOverrides) =>
  invoke<void>("write_hud_keybind_overrides", { slug, overrides });
export const registerHudKeybinds = (slug: string, port = sidecarPort()) => invoke<void>("register_hud_keybinds", { slug, port });
export const unregisterHudKeybinds = (slug: string) => invoke<void>("unregister_hud_keybinds", { slug });

export async function openHudOverlay(slug: string, port = sidecarPort()): Promise<void> {
  await invoke<void>("open_hud_overlay", { slug, port });
  trackEvent("hud_open", { slug });
}

export async function openObserverToolkit(port = sidecarPort()): Promise<void> {
  await invoke<void>("open_observer_toolkit", { port });
  trackEvent("observer_toolkit_open");
}

export const closeHudOverlay = (slug: string) => invoke<void>("close_hud_overlay", { slug });
export const isHudOverlayOpen = (slug: string) => invoke<boolean>("is_hud_overlay_open", { slug });

/** Posts the message a keybind press posts; the reply's status is not looked at. */
export async function triggerHudAction(slug: string, name: string, value: unknown, port = sidecarPort()): Promise<void> {
  await fetch(sidecarUrl(`/api/hud/${encodeURIComponent(slug)}/action`, port), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ name, value }),
  });
}

/** The colours a HUD lets the operator override, or null when it has none (or the read fails). */
export async function readHudColors(slug: string): Promise<HudColors | null> {
  let reply: unknown;
  try {
    reply = await invoke("read_hud_colors", { slug });
  } catch {
    return null;
  }
  return hudColorsOf(reply);
}

/** The usable part of a colours file: entries with a text key and a "#rrggbb" default. */
export function hudColorsOf(reply: unknown): HudColors | null {
  if (!isObject(reply) || Array.isArray(reply) || !Array.isArray(reply.colors)) return null;
  const colors = reply.colors.filter(
    (c): c is HudColorEntry => isObject(c) && typeof c.key === "string" && HEX6.test(String(c.default)),
  );
  if (colors.length === 0) return null;
  const v = Number(reply.version);
  return { version: Number.isFinite(v) && v !== 0 ? v : 1, colors };
}

/** What a library card shows besides its row. */
export interface HudCardState {
  hasColors: boolean;
  overlayOpen: boolean;
}

/** Every card's colours and overlay state in one native call; a HUD the answer leaves out has neither. */
export async function readHudCards(slugs: readonly string[]): Promise<Record<string, HudCardState>> {
  const reply = await invoke<unknown>("read_hud_cards", { slugs });
  const cards = isObject(reply) ? reply : {};
  return Object.fromEntries(
    slugs.map((s) => {
      const card = cards[s];
      return [s, { hasColors: isObject(card) && hudColorsOf(card.colors) !== null, overlayOpen: isObject(card) && card.overlayOpen === true }];
    }),
  );
}

export async function readHudColorOverrides(slug: string): Promise<ColorOverrides> {
  const r = await invoke("read_hud_color_overrides", { slug });
  return isObject(r) && !Array.isArray(r) ? (r as ColorOverrides) : {};
}

export const writeHudColorOverrides = (slug: string, overrides: ColorOverrides) =>
  invoke<void>("write_hud_color_overrides", { slug, overrides });

/** A colour that may reach CSS: "#rrggbb" (with or without "#", blanks trimmed), else null. */
export function safeHex(c: unknown): string | null {
  if (typeof c !== "string") return null;
  const t = c.trim();
  const withHash = t.startsWith("#") ? t : `#${t}`;
  return HEX6.test(withHash) ? withHash.toLowerCase() : null;
}
