/** The sixteen quick colours of the colour picker, in order. */
export const SWATCHES = [
  "#c026d3",
  "#ec4899",
  "#7c3aed",
  "#3b82f6",
  "#06b6d4",
  "#10b981",
  "#22c55e",
  "#facc15",
  "#f97316",
  "#ef4444",
  "#f43f5e",
  "#a3e635",
  "#fbbf24",
  "#64748b",
  "#0ea5e9",
  "#ffffff",
] as const;

/** A colour as handed on: empty is black, a leading "#" is added, letters upper-cased. */
export function normaliseColor(c: string): string {
  if (c === "") return "#000000";
  return (c.startsWith("#") ? c : `#${c}`).toUpperCase();
}

/** The colour a typed text applies: six hex digits with or without "#", else nothing. */
export function typedColor(text: string): string | null {
  return /^#?[0-9a-fA-F]{6}$/.test(text) ? normaliseColor(text) : null;
}
