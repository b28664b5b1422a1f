// The parts of the window an editor's backdrop leaves uncovered: the controls marked
// `data-over-editors` (the top bar's language switch) stay usable while an editor is open.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

const overlaps = (a: Box, b: Box) =>
  a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;

/**
 * The clip path of a backdrop of `width`×`height` with a hole over each of `holes`, or "" for
 * none. A hole that would cut into the editor's own card (a wide editor on a small window) is
 * left covered: the card stays whole.
 */
export function backdropClip(width: number, height: number, holes: readonly Box[], card: Box | null): string {
  const kept = holes.filter((h) => h.width > 0 && h.height > 0 && !(card && overlaps(h, card)));
  if (kept.length === 0) return "";
  const n = (v: number) => Math.round(v * 100) / 100;
  const cuts = kept.map((h) => `M${n(h.left)} ${n(h.top)}h${n(h.width)}v${n(h.height)}h${n(-h.width)}Z`);
  return `path(evenodd, "M0 0H${n(width)}V${n(height)}H0Z ${cuts.join(" ")}")`;
}
