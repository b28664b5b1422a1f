// Keeping the keyboard focus inside a dialog.
const FOCUSABLE =
  "a[href], button:not([disabled]), input:not([disabled]):not([type='hidden']), select:not([disabled]), " +
  "textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";

/** The elements of `root` that Tab visits, in document order. */
export function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest("[inert]") && !el.hidden);
}

/**
 * Where Tab (or Shift+Tab) must go to stay inside `root`, or null when the browser's own move
 * already stays inside: from the last element forward to the first, from the first backward to
 * the last, and from anywhere outside (or the card itself) into it.
 */
export function nextTrapFocus(root: HTMLElement, active: Element | null, backward: boolean): HTMLElement | null {
  const list = focusables(root);
  const first = list[0];
  const last = list.at(-1);
  if (!first || !last) return root;
  const inside = active !== null && root.contains(active) && active !== root;
  if (!inside) return backward ? last : first;
  if (!backward && active === last) return first;
  if (backward && active === first) return last;
  return null;
}
