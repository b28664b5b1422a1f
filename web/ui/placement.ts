// Where a floating panel goes beside its anchor, kept 8 px inside the window.

export interface AnchorRect {
  top: number;
  left: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

export interface PlacementOptions {
  width?: number;
  minWidth?: number;
  maxHeight?: number;
  align?: "left" | "right";
  side?: "bottom" | "right";
}

export interface Placement {
  top: number;
  left: number;
  width: number;
  height: number;
  /** True when a bottom-side panel opens above its anchor. */
  up: boolean;
}

const MARGIN = 8;
const MIN_HEIGHT = 80;

export function placePopMenu(
  anchor: AnchorRect,
  win: { width: number; height: number },
  o: PlacementOptions = {},
): Placement {
  const maxHeight = o.maxHeight ?? 320;
  let width = o.width ?? anchor.width;
  if (o.minWidth !== undefined) width = Math.max(width, o.minWidth);
  width = Math.min(width, win.width - 2 * MARGIN);

  if (o.side === "right") {
    const height = Math.max(Math.min(maxHeight, win.height - 2 * MARGIN), MIN_HEIGHT);
    let top = anchor.top;
    if (top + height > win.height - MARGIN) top = win.height - MARGIN - height;
    top = Math.max(top, MARGIN);
    let left = anchor.right + MARGIN;
    if (left + width > win.width - MARGIN) {
      left = anchor.left - MARGIN - width;
      if (left < MARGIN) left = Math.max(MARGIN, win.width - width - MARGIN);
    }
    return { top, left, width, height, up: false };
  }

  const below = win.height - anchor.bottom - MARGIN;
  const above = anchor.top - MARGIN;
  const up = below < 140 && above > below;
  const height = Math.max(Math.min(up ? above : below, maxHeight), MIN_HEIGHT);
  const top = up ? anchor.top - height - 4 : anchor.bottom + 4;
  let left = o.align === "right" ? anchor.right - width : anchor.left;
  if (left + width > win.width - MARGIN) left = win.width - MARGIN - width;
  left = Math.max(left, MARGIN);
  return { top, left, width, height, up };
}
