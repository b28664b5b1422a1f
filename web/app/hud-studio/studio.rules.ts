// The Studio HUD's layout document: its defaults, the checked reading of a stored copy, and the
// geometry its elements are drawn with. The Studio screen and the Studio HUD itself share it.
export const STUDIO_SLUG = "studio";
export const STORAGE_KEY = "mokrel.hudStudio.config";
export const CANVAS_W = 1920;
export const CANVAS_H = 1080;

export type ElementType = "matchbar" | "radar" | "players" | "observed";
export type StyleId = "lucid" | "horus" | "hydra";
export const FONTS = ["Inter", "Oswald", "Rajdhani", "Chakra Petch", "system-ui"] as const;
export type FontName = (typeof FONTS)[number];

export interface StudioTheme {
  ctColor: string;
  tColor: string;
  accent: string;
  font: FontName;
  radius: number;
  gap: number;
  textColor: string;
  panelBg: string;
  panelOpacity: number;
  uppercase: boolean;
}

export interface StudioElement {
  type: ElementType;
  styleId: StyleId;
  visible: boolean;
  x: number;
  y: number;
  scale: number;
  opacity: number;
}

export interface StudioConfig {
  theme: StudioTheme;
  elements: StudioElement[];
}

export const ELEMENT_INFO: Record<ElementType, { label: string; styles: StyleId[] }> = {
  matchbar: { label: "Match Bar", styles: ["lucid", "horus", "hydra"] },
  players: { label: "Players", styles: ["lucid", "hydra"] },
  observed: { label: "Observed", styles: ["hydra", "lucid"] },
  radar: { label: "Radar", styles: ["lucid"] },
};
export const STYLE_LABELS: Record<StyleId, string> = { lucid: "Lucid", horus: "Horus", hydra: "Hydra" };

export function defaultConfig(): StudioConfig {
  const el = (type: ElementType, styleId: StyleId, x: number, y: number): StudioElement => ({
    type,
    styleId,
    visible: true,
    x,
    y,
    scale: 1,
    opacity: 1,
  });
  return {
    theme: {
      ctColor: "#5b9bd5",
      tColor: "#d9a441",
      accent: "#8b5cf6",
      font: "Inter",
      radius: 8,
      gap: 8,
      textColor: "#e7e7ea",
      panelBg: "#15151c",
      panelOpacity: 0.92,
      uppercase: false,
    },
    elements: [
      el("matchbar", "lucid", 660, 24),
      el("radar", "lucid", 32, 90),
      el("players", "lucid", 32, 470),
      el("observed", "hydra", 760, 940),
    ],
  };
}

const HEX6 = /^#[0-9a-fA-F]{6}$/;
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const color = (v: unknown, d: string) => (typeof v === "string" && HEX6.test(v) ? v : d);
const num = (v: unknown, d: number, min = -Infinity, max = Infinity) =>
  typeof v === "number" && Number.isFinite(v) ? Math.min(max, Math.max(min, v)) : d;

function checkTheme(v: unknown, d: StudioTheme): StudioTheme {
  if (!isObject(v)) return d;
  return {
    ctColor: color(v.ctColor, d.ctColor),
    tColor: color(v.tColor, d.tColor),
    accent: color(v.accent, d.accent),
    font: (FONTS as readonly unknown[]).includes(v.font) ? (v.font as FontName) : d.font,
    radius: num(v.radius, d.radius, 0, 20),
    gap: num(v.gap, d.gap, 2, 18),
    textColor: color(v.textColor, d.textColor),
    panelBg: color(v.panelBg, d.panelBg),
    panelOpacity: num(v.panelOpacity, d.panelOpacity, 0, 1),
    uppercase: typeof v.uppercase === "boolean" ? v.uppercase : d.uppercase,
  };
}

function checkElements(v: unknown, d: StudioElement[]): StudioElement[] {
  if (!Array.isArray(v)) return d;
  // One record per element type, in the defaults' order; a type the copy lacks keeps its default.
  return d.map((def) => {
    const e = v.find((x) => isObject(x) && x.type === def.type) as Record<string, unknown> | undefined;
    if (!e) return def;
    const styles = ELEMENT_INFO[def.type].styles;
    return {
      type: def.type,
      styleId: styles.includes(e.styleId as StyleId) ? (e.styleId as StyleId) : def.styleId,
      visible: typeof e.visible === "boolean" ? e.visible : def.visible,
      x: num(e.x, def.x),
      y: num(e.y, def.y),
      scale: num(e.scale, def.scale, 0.5, 1.6),
      opacity: num(e.opacity, def.opacity, 0.1, 1),
    };
  });
}

/**
 * A layout read from stored JSON (the working copy or the HUD's saved configuration): the defaults
 * with the stored `theme` and `elements` laid over them, each member checked, so a member that
 * is missing, of the wrong kind or out of range (a NaN position) takes its default.
 */
export function readStudioConfig(stored: unknown): StudioConfig {
  const d = defaultConfig();
  if (!isObject(stored)) return d;
  return { theme: checkTheme(stored.theme, d.theme), elements: checkElements(stored.elements, d.elements) };
}

/**
 * The layout saved in the Studio HUD's configuration, or null when the configuration holds none
 * (no `theme` object and no `elements` list), as before the first save.
 */
export function savedLayout(config: unknown): StudioConfig | null {
  if (!isObject(config) || !(isObject(config.theme) || Array.isArray(config.elements))) return null;
  return readStudioConfig(config);
}

/** The working copy in a stored text, or the defaults for a missing or unparsable one. */
export function parseStoredConfig(text: string | null): StudioConfig {
  if (text === null) return defaultConfig();
  try {
    return readStudioConfig(JSON.parse(text));
  } catch {
    return defaultConfig();
  }
}

/** The scale that fits the 1920 x 1080 canvas into a stage; 0.5 before the stage is measured. */
export function previewScale(width: number | null, height: number | null): number {
  if (!width || !height) return 0.5;
  return Math.min(width / CANVAS_W, height / CANVAS_H);
}

/** The panel background: `panelBg` with `panelOpacity` as alpha; unreadable pairs take the default's. */
export function panelBackground(theme: Pick<StudioTheme, "panelBg" | "panelOpacity">): string {
  const fallback = [21, 21, 28];
  const hex = theme.panelBg.replace(/^#/, "");
  const parts = [0, 1, 2].map((i) => {
    const pair = hex.slice(i * 2, i * 2 + 2);
    return /^[0-9a-fA-F]{2}$/.test(pair) ? parseInt(pair, 16) : fallback[i];
  });
  return `rgba(${parts[0]}, ${parts[1]}, ${parts[2]}, ${theme.panelOpacity})`;
}

/** Where the radar draws the i-th player's dot, in px of its 300 x 300 panel. */
export function radarDot(i: number, side: "CT" | "T"): { left: number; top: number } {
  return { left: 40 + (i % 5) * 48 + (side === "CT" ? 10 : 0), top: 50 + Math.floor(i / 5) * 150 + (i % 3) * 30 };
}
