// Keyboard helpers shared by the pickers.

/** A single printable, non-blank character: the key that starts a type-to-search. */
export function isTypeToSearchKey(key: string): boolean {
  return [...key].length === 1 && key.trim() !== "";
}

/** Scrolls the row whose `attr` equals `idx` into view with the least movement. */
export function scrollIdxIntoView(list: HTMLElement | null, attr: string, idx: number): void {
  const row = list?.querySelector<HTMLElement>(`[${attr}="${idx}"]`);
  row?.scrollIntoView?.({ block: "nearest" });
}
