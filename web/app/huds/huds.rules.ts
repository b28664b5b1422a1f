// Rules of the HUD library and its editors that are not layout.
import type { Hud } from "../../core/db/huds";
import { droppedName, type DroppedFile } from "../../core/droppedFile";
import { sidecarUrl } from "../../core/sidecar";
import { Failure } from "../../core/failures";

/** The largest package the native import takes. */
export const MAX_PACKAGE_BYTES = 104_857_600;

export type SizeUnit = "b" | "kb" | "mb";

/**
 * A package's size in bytes, kilobytes or megabytes (one decimal) with the language's decimal
 * sign; `unit` names a unit in the operator's language.
 */
export function formatSize(bytes: number, locale: string, unit: (u: SizeUnit) => string): string {
  const number = (n: number, decimals: number) =>
    new Intl.NumberFormat(locale, {
      minimumFractionDigits: decimals,
      maximumFractionDigits: decimals,
      useGrouping: false,
    }).format(n);
  if (bytes < 1024) return `${number(bytes, 0)} ${unit("b")}`;
  if (bytes < 1_048_576) return `${number(bytes / 1024, 1)} ${unit("kb")}`;
  return `${number(bytes / 1_048_576, 1)} ${unit("mb")}`;
}

/** The CSS filter that draws a logo black on a light primary colour and white otherwise. */
export function logoFilter(primaryColor: string): string {
  const hex = /^#?([0-9a-fA-F]{6})$/.exec(primaryColor.trim())?.[1];
  if (hex !== undefined) {
    const n = parseInt(hex, 16);
    const lum = 0.2126 * ((n >> 16) & 255) + 0.7152 * ((n >> 8) & 255) + 0.0722 * (n & 255);
    if (lum > 150) return "brightness(0)";
  }
  return "brightness(0) invert(1)";
}

/** HUDs whose name, slug, author or one of whose tags contains the search text, in any case. */
export function filterHuds(huds: readonly Hud[], search: string): Hud[] {
  const q = search.trim().toLowerCase();
  if (!q) return [...huds];
  return huds.filter(
    (h) =>
      [h.name, h.slug, h.author].some((s) => s.toLowerCase().includes(q)) ||
      h.tags.some((t) => t.toLowerCase().includes(q)),
  );
}

export type DropChoice =
  | { path: string }
  | { file: File }
  | { refused: "onlyZip" }
  | { refused: "tooLarge"; error: Failure }
  | { refused: "noFile" };

/**
 * What a drop installs: its first file only, when that is a .zip (any case); by its path when
 * the host took one from the drop, else by its bytes within the cap. A drop without a file is
 * refused too, so the zone can say so.
 */
export function chooseDroppedFile(dropped: DroppedFile | null): DropChoice {
  if (!dropped) return { refused: "noFile" };
  if (!droppedName(dropped).toLowerCase().endsWith(".zip")) return { refused: "onlyZip" };
  if ("path" in dropped) return { path: dropped.path };
  const error = sizeRefusal(dropped.file.size);
  return error ? { refused: "tooLarge", error } : { file: dropped.file };
}

/** The native import's own refusal of a package this large, or null when it fits. */
export function sizeRefusal(size: number): Failure | null {
  if (size <= MAX_PACKAGE_BYTES) return null;
  return new Failure("hud.too_large", `zip too large: ${size} bytes (max ${MAX_PACKAGE_BYTES})`, {
    max: String(MAX_PACKAGE_BYTES / 1048576),
  });
}

/** The address of one of a HUD's images, keyed by its install time so a re-install fetches it anew. */
export function hudImageUrl(hudBase: string, file: string, updatedAt: number): string {
  return `${hudBase}${file}?v=${updatedAt}`;
}

/** A media value as an address the page can load: sidecar paths get the sidecar's origin. */
export function mediaUrl(value: string): string {
  if (/^https?:\/\//i.test(value)) return value;
  return sidecarUrl(value.startsWith("/") ? value : `/${value}`);
}

/** The extension a media upload is sent with: after the name's last ".", lower-cased. The host names an image by its content instead. */
export function mediaExt(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return dot < 0 ? "png" : fileName.slice(dot + 1).toLowerCase();
}

/**
 * The number a HUD panel's number field stores for its text, held to the panel's own `min` and
 * `max` when it gives them (45 where the panel says at most 30 is 30); null when the text is
 * no number.
 */
export function panelNumber(text: string, min: unknown, max: unknown): number | null {
  const n = Number(text);
  if (text.trim() === "" || !Number.isFinite(n)) return null;
  const lo = typeof min === "number" && Number.isFinite(min) ? min : -Infinity;
  const hi = typeof max === "number" && Number.isFinite(max) ? max : Infinity;
  return lo > hi ? n : Math.min(hi, Math.max(lo, n));
}

export interface KeyLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  getModifierState?: (key: string) => boolean;
}

const MODIFIER_KEYS = new Set(["Control", "Shift", "Alt", "Meta", "AltGraph", "OS", "Super", "Hyper"]);

/** True for a press that keeps a capture going: Tab, or a modifier on its own. */
export function keepsCapturing(e: Pick<KeyLike, "key">): boolean {
  return e.key === "Tab" || MODIFIER_KEYS.has(e.key);
}

/** The keys of the main block, by the names of their places (the browser's key codes). */
export const MAIN_BLOCK_CODES: readonly string[] = [
  "Backquote",
  ...Array.from({ length: 10 }, (_, i) => `Digit${(i + 1) % 10}`),
  "Minus",
  "Equal",
  ..."QWERTYUIOP".split("").map((c) => `Key${c}`),
  "BracketLeft",
  "BracketRight",
  "Backslash",
  ..."ASDFGHJKL".split("").map((c) => `Key${c}`),
  "Semicolon",
  "Quote",
  "IntlBackslash",
  ..."ZXCVBNM".split("").map((c) => `Key${c}`),
  "Comma",
  "Period",
  "Slash",
];
const MAIN_BLOCK = new Set(MAIN_BLOCK_CODES);

const KEYPAD_CODES = new Set([
  "NumpadAdd",
  "NumpadSubtract",
  "NumpadMultiply",
  "NumpadDivide",
  "NumpadDecimal",
  ...Array.from({ length: 10 }, (_, i) => `Numpad${i}`),
]);

const altGrOf = (e: KeyLike) => e.getModifierState?.("AltGraph") === true;

/**
 * The key as the layout names it: "Space" for the space bar, a keypad key by its place
 * ("Numpad5", "NumpadAdd"), with NumLock on or off, so it never reads as the digit row's 5 or
 * as an arrow, a single character upper-cased (a letter of any script) where that names it
 * alone, a dead key by its place, else the browser's name of the key ("F5", "ArrowUp").
 */
function keyLabel(e: KeyLike): string {
  if (e.code === "Space" || e.key === " ") return "Space";
  if (KEYPAD_CODES.has(e.code)) return e.code;
  if (e.key === "Dead" && MAIN_BLOCK.has(e.code)) return e.code;
  if (e.key.length !== 1 && !/^.\p{M}*$/u.test(e.key)) return e.key;
  // A letter whose capital is another letter's too keeps its own form: the Turkish ı stays ı
  // beside the i key's I, and ß is no SS.
  const upper = e.key.toUpperCase();
  return upper.toLowerCase() === e.key.toLowerCase() || upper === e.key ? upper : e.key;
}

/**
 * The key as the host grabs it: a key of the main block by its place ("KeyQ", "Digit1",
 * "BracketLeft", whatever the layout prints on it, which the host grabs on that very key); the
 * keypad by its place with NumLock on or off; the space bar "Space"; any other key by the
 * browser's name ("F5"). A key pressed with AltGr keeps the layout's name for it: the host grabs
 * no AltGr, and the editor refuses most of them.
 */
function keyPlace(e: KeyLike, altGr: boolean): string {
  if (!altGr && (MAIN_BLOCK.has(e.code) || KEYPAD_CODES.has(e.code))) return e.code;
  return keyLabel(e);
}

function modifierNames(e: KeyLike): string[] {
  const parts: string[] = [];
  if (e.ctrlKey) parts.push("Ctrl");
  if (e.shiftKey) parts.push("Shift");
  if (e.altKey) parts.push("Alt");
  if (e.metaKey) parts.push("Meta");
  return parts;
}

/** The name of a key press as the layout gives it: "Ctrl", "Shift", "Alt", "Meta" in that order, then the key. */
export function keyComboFromEvent(e: KeyLike): string {
  return [...modifierNames(e), keyLabel(e)].join("+");
}

/**
 * What a capture stores for a key press: the bind by the key's place (the key itself, on every
 * layout and group) and the name the layout gives it now, shown wherever the bind is.
 * `altGraphDown` says the AltGr key is held: WebKitGTK never reports AltGr in the press's
 * modifier state, so the caller follows that key's own presses and releases.
 */
export function capturedBind(e: KeyLike, altGraphDown = false): { bind: string; label: string } {
  const mods = modifierNames(e);
  const place = keyPlace(e, altGraphDown || altGrOf(e));
  return { bind: [...mods, place].join("+"), label: [...mods, keyLabel(e)].join("+") };
}

// The card names this many failing binds at most, and counts the rest.
const FAILED_BINDS_SHOWN = 5;

/** The failing binds a card names, by their labels, and how many more there are. */
export function failedBindsShown(failures: readonly { label: string }[]): { binds: string; more: number } {
  return {
    binds: failures
      .slice(0, FAILED_BINDS_SHOWN)
      .map((f) => f.label)
      .join(", "),
    more: Math.max(0, failures.length - FAILED_BINDS_SHOWN),
  };
}
