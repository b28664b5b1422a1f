// Lists a view makes afresh at each render (a stage's matches, a round's, a pool of teams), kept
// as they were at the last render while they hold the same items, so the memoised parts drawn
// from them are not drawn again when something beside them changed.
import { useLayoutEffect, useRef } from "react";

/** Whether two lists hold the same items, each the very same one, in the same order. */
export function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * `keep(key, list)` gives the list drawn under `key` at the last render when `list` holds the same
 * items, and `list` otherwise. The lists of a render that was drawn are the ones kept.
 */
export function useKeptLists<T>(): (key: string | number, list: T[]) => T[] {
  const held = useRef(new Map<string | number, T[]>());
  const drawn = new Map<string | number, T[]>();
  useLayoutEffect(() => {
    held.current = drawn;
  });
  return (key, list) => {
    const last = held.current.get(key);
    const kept = last !== undefined && sameItems(last, list) ? last : list;
    drawn.set(key, kept);
    return kept;
  };
}
