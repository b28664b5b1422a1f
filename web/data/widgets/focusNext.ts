/**
 * Moves the focus from `el` to the next (or previous) element of its form that Tab would reach:
 * enabled inputs, selects, text areas and buttons, and elements with a tab index, in document
 * order, keeping those with a tab index of 0 or more that are displayed.
 */
export function focusNextInForm(el: HTMLElement | null, backwards = false): void {
  const form = el?.closest("form");
  if (!el || !form) return;
  const all = form.querySelectorAll<HTMLElement>(
    "input:not([disabled]), select:not([disabled]), textarea:not([disabled]), button:not([disabled]), [tabindex]:not([tabindex='-1'])",
  );
  const list = [...all].filter((e) => e.tabIndex >= 0 && e.offsetParent !== null);
  const i = list.indexOf(el);
  if (i < 0) return;
  list[backwards ? i - 1 : i + 1]?.focus();
}
