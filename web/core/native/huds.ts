// The HUD commands of the program: install and remove a package's files, its panel, config,
// media, colours and keybinds, and the overlay and toolkit windows.
import { invoke } from "./bridge";
import { sidecarPort } from "../sidecar";
import { trackEvent } from "../analytics";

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
/**
 * An operator's rebind: the bind text alone (as earlier versions stored every one), or the bind
 * by its key's place with the name the operator's layout gave that key when it was captured.
 */
export type KeybindOverride = string | { bind: string; label?: string };
export type KeybindOverrides = Record<string, KeybindOverride>;

const HEX6 = /^#[0-9a-fA-F]{6}$/;

/** The installed-HUD record an import answers, with the id and times of the row it wrote. */
export interface InstalledHud {
  slug: string;
  name: string;
  version: string;
  author: string;
  description: string;
  primary_color: string;
  entry: string;
  tags: string[];
  size: number;
  install_dir: string;
  id: string;
  installed_at: number;
  updated_at: number;
}

/** Installs the package at `zipPath` and lists it. */
export const installHud = (zipPath: string) => invoke<InstalledHud>("import_hud", { zipPath });
/** As `installHud` for a package's bytes; `bytes` may be a file as dropped: the bridge reads and sends it a piece at a time. */
export const installHudBytes = (bytes: Uint8Array | Blob) => invoke<InstalledHud>("import_hud_bytes", { bytes });
export const deleteHudFiles = (slug: string) => invoke<void>("delete_hud_files", { slug });
export const openHudFolder = (slug: string) => invoke<void>("open_hud_folder", { slug });

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null;
const asList = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const asObject = <T>(v: unknown): T => (isObject(v) ? (v as T) : ({} as T));

export const readHudPanel = async (slug: string): Promise<HudPanel> => asList(await invoke("read_hud_panel", { slug }));
export const readHudConfig = async (slug: string): Promise<HudConfig> =>
  asObject(await invoke("read_hud_config", { slug }));
export const writeHudConfig = (slug: string, config: HudConfig) => invoke<void>("write_hud_config", { slug, config });

/** Stores a media file in the HUD folder; resolves with its URL path "/hud/<slug>/_media/<file>". */
export const uploadHudMedia = (slug: string, bytes: Uint8Array | Blob, ext: string) =>
  invoke<string>("upload_hud_media", { slug, bytes, ext });
export const deleteHudMedia = (slug: string, urlOrFilename: string) =>
  invoke<void>("delete_hud_media", { slug, urlOrFilename });

/** The package's keybinds file as it came: the editor checks its entries. */
export const readHudKeybinds = async (slug: string): Promise<unknown[]> =>
  asList(await invoke("read_hud_keybinds", { slug }));
export const readHudKeybindOverrides = async (slug: string): Promise<KeybindOverrides> =>
  asObject(await invoke("read_hud_keybind_overrides", { slug }));
export const writeHudKeybindOverrides = (slug: string, overrides: KeybindOverrides) =>
  invoke<void>("write_hud_keybind_overrides", { slug, overrides });
/**
 * A bind that does not fire: its accelerator cannot be read ("invalid"), the shortcut facility
 * took nothing ("refused", e.g. another HUD has its key), the keyboard layout has no key for it
 * ("noKey"), another program holds it ("held") or a layout change put it on the key of a
 * shortcut registered before it ("taken"). `label` names it as the operator's layout did when
 * it was captured (the bind itself when no label was stored); `error` is the native side's own
 * words.
 */
export interface KeybindFailure {
  action: string;
  bind: string;
  label: string;
  reason: "invalid" | "refused" | "noKey" | "held" | "taken";
  error: string;
}

const REASONS: readonly string[] = ["invalid", "refused", "noKey", "held", "taken"];

/** The well-formed failures of a reply. */
export function keybindFailuresOf(v: unknown): KeybindFailure[] {
  return asList(v).flatMap((f) =>
    isObject(f) &&
    typeof f.action === "string" &&
    typeof f.bind === "string" &&
    typeof f.error === "string" &&
    REASONS.includes(String(f.reason))
      ? [
          {
            action: f.action,
            bind: f.bind,
            label: typeof f.label === "string" && f.label !== "" ? f.label : f.bind,
            reason: f.reason as KeybindFailure["reason"],
            error: f.error,
          },
        ]
      : [],
  );
}

/**
 * The key each bind names on the keyboard layout now (null: none, or no bind the program reads),
 * and the keys of the program's own hotkeys: equal keys are one shortcut.
 */
export interface BindKeys {
  binds: (string | null)[];
  hotkeys: { bind: string; key: string | null }[];
}

const keyText = (k: unknown) => (typeof k === "string" && k !== "" ? k : null);

export async function readBindKeys(binds: readonly string[]): Promise<BindKeys> {
  const v = await invoke("read_bind_keys", { binds });
  const o = isObject(v) ? v : {};
  const list = asList(o.binds);
  return {
    binds: binds.map((_, i) => keyText(list[i])),
    hotkeys: asList(o.hotkeys).flatMap((h) =>
      isObject(h) && typeof h.bind === "string" ? [{ bind: h.bind, key: keyText(h.key) }] : [],
    ),
  };
}

/** Registers the HUD's binds again; answers those that do not fire. */
export const registerHudKeybinds = async (slug: string, port = sidecarPort()): Promise<KeybindFailure[]> =>
  keybindFailuresOf(await invoke("register_hud_keybinds", { slug, port }));
export const unregisterHudKeybinds = (slug: string) => invoke<void>("unregister_hud_keybinds", { slug });
/** While the keybind editor captures, the program's shortcuts neither fire nor keep keys from the page. */
export const pauseShortcuts = (paused: boolean) => invoke<void>("pause_shortcuts", { paused });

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
  /** Binds of the open overlay that do not fire. */
  keybindFailures: KeybindFailure[];
}

/** Every card's colours and overlay state in one native call; a HUD the answer leaves out has neither. */
export async function readHudCards(slugs: readonly string[]): Promise<Record<string, HudCardState>> {
  const reply = await invoke<unknown>("read_hud_cards", { slugs });
  const cards = isObject(reply) ? reply : {};
  return Object.fromEntries(
    slugs.map((s) => {
      const card = cards[s];
      return [
        s,
        {
          hasColors: isObject(card) && hudColorsOf(card.colors) !== null,
          overlayOpen: isObject(card) && card.overlayOpen === true,
          keybindFailures: isObject(card) ? keybindFailuresOf(card.keybindFailures) : [],
        },
      ];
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
