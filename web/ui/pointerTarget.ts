// WebKit reads the element under a pointer that does not move (its hover state, the tooltip of
// its title) again only when the pointer moves or an area under it scrolls. When the page puts
// something else under a still pointer (a dialog opens or closes and a card under it went away),
// the tooltip of what was there stays on screen, over every later screen, until the pointer
// moves. Scrolling a window-sized area that takes no pointer events by a pixel makes WebKit read
// the element under the pointer again.

let probe: HTMLDivElement | null = null;

function windowProbe(): HTMLDivElement {
  if (probe?.isConnected) return probe;
  const area = document.createElement("div");
  area.className = "pointer-probe";
  area.setAttribute("aria-hidden", "true");
  Object.assign(area.style, {
    position: "fixed",
    inset: "0",
    // Seen by the web view (a hidden area would not count), drawn as nothing, never hit.
    overflow: "auto",
    opacity: "0",
    pointerEvents: "none",
  });
  const filler = document.createElement("div");
  filler.style.height = "calc(100% + 2px)";
  area.append(filler);
  document.body.append(area);
  return (probe = area);
}

/** Makes the web view read the element under the pointer again, as if the pointer had moved. */
export function refreshPointerTarget(): void {
  const area = windowProbe();
  area.scrollTop = area.scrollTop > 0 ? 0 : 1;
}

let soon: number | null = null;

/**
 * refreshPointerTarget before the next frame, once however often it is asked meanwhile: for
 * rows that go by the screenful (a search), where each one's own refresh would lay the page out
 * again in the middle of the change, a screenful of times over.
 */
export function refreshPointerTargetSoon(): void {
  if (soon !== null) return;
  soon = requestAnimationFrame(() => {
    soon = null;
    refreshPointerTarget();
  });
}
