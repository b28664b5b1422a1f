import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { measureElement, useVirtualizer, type VirtualItem, type Virtualizer } from "@tanstack/react-virtual";
import { ENTRANCE_LIMIT, entranceDelay } from "./entrance";

// Rows drawn this soon after the list (or its filter) changed enter one after another; rows
// scrolled into view later just show.
export const ENTRANCE_MS = 900;

export interface WindowedRowsOptions {
  count: number;
  /** Every row's height, px; with `measured`, the first guess for the row at that index. */
  rowHeight: number | ((index: number) => number);
  /** The scrolling box. */
  bodyRef: RefObject<HTMLElement | null>;
  /** The box the rows are drawn in (position: relative), inside the scrolling box. */
  rowsRef: RefObject<HTMLElement | null>;
  keyOf: (index: number) => string;
  /** The list has loaded: the entrance starts then. */
  loaded: boolean;
  /** Starts the entrance again when it changes (a new filter shows other rows). */
  entranceKey?: string;
  /** Rows whose height follows their content: each is measured once drawn. */
  measured?: boolean;
  /** Rows drawn beyond each edge of the view (8 unless given). */
  overscan?: number;
}

export interface WindowedRows {
  items: VirtualItem[];
  /** The height of the rows' box, px: every row's, drawn or not. */
  height: number;
  /** The row's offset in the rows' box, px. */
  top: (item: VirtualItem) => number;
  /** The row's entrance delay, or null for a row drawn at rest (the entrance is over, or the
   *  row is far down the list). */
  delay: (index: number) => string | null;
  /** For a measured row's element (with `data-index`). */
  measure: (el: HTMLElement | null) => void;
  virtualizer: Virtualizer<HTMLElement, HTMLElement>;
}

/**
 * A long list drawn only where it is seen: the rows in the scrolling box's view and a few on
 * either side are in the document, the others are space of their height.
 */
export function useWindowedRows(o: WindowedRowsOptions): WindowedRows {
  // Known in the render that shows the new rows, so that they are drawn entering.
  const entranceKey = `${o.loaded}:${o.entranceKey ?? ""}`;
  const [settled, setSettled] = useState<string | null>(null);
  const entering = settled !== entranceKey;
  useEffect(() => {
    if (!o.loaded) return;
    const timer = setTimeout(() => setSettled(entranceKey), ENTRANCE_MS);
    return () => clearTimeout(timer);
  }, [o.loaded, entranceKey]);

  const size = o.rowHeight;
  const estimate = typeof size === "number" ? () => size : size;
  const v = useVirtualizer<HTMLElement, HTMLElement>({
    count: o.count,
    getScrollElement: () => o.bodyRef.current,
    estimateSize: estimate,
    overscan: o.overscan ?? 8,
    scrollMargin: o.rowsRef.current?.offsetTop ?? 0,
    getItemKey: o.keyOf,
    // Rows are drawn in the first paint, before the body has been measured.
    initialRect: { width: 0, height: window.innerHeight },
    // A row that lays out nothing (not yet in a laid-out page) keeps its guess rather than
    // collapsing the list to nothing, which would draw every row.
    measureElement: (el, entry, instance) =>
      measureElement(el, entry, instance) || estimate(instance.indexFromElement(el)),
  });
  const margin = v.options.scrollMargin;
  return {
    items: v.getVirtualItems(),
    height: v.getTotalSize(),
    top: (item) => item.start - margin,
    delay: (index) => (entering && index < ENTRANCE_LIMIT ? entranceDelay(index) : null),
    measure: o.measured ? v.measureElement : () => {},
    virtualizer: v,
  };
}

/**
 * Scrolls the list's scroller back to its top whenever `key` changes (a new search, another tab):
 * a list it narrows starts at its first row and header, not at the old scroll position, which
 * the shorter list would show from its bottom.
 */
export function useTopOnChange(bodyRef: RefObject<HTMLElement | null>, key: string): void {
  const last = useRef(key);
  useLayoutEffect(() => {
    if (last.current === key) return;
    last.current = key;
    const body = bodyRef.current;
    if (body) body.scrollTop = 0;
  }, [bodyRef, key]);
}
