import { startTransition, useEffect, useState, type CSSProperties } from "react";

// Entrance of list rows and cards: each starts 22 ms after the one before it, at most 440 ms late.
export const ROW_STAGGER_MS = 22;
export const ROW_STAGGER_CAP = 20;
// Rows and cards after this many are drawn at rest at once: more than the largest window shows
// before it is scrolled, so no shown one loses its entrance, while a list of hundreds does not
// animate (and repaint each frame) hundreds of elements that nobody sees.
export const ENTRANCE_LIMIT = 48;

export function entranceDelay(position: number): string {
  return `${Math.min(position, ROW_STAGGER_CAP) * ROW_STAGGER_MS}ms`;
}

/** The inline style of the row or card at `position` in its list: its entrance's delay, or none. */
export function entranceStyle(position: number): CSSProperties {
  return position < ENTRANCE_LIMIT ? { animationDelay: entranceDelay(position) } : { animation: "none" };
}

/**
 * The list to draw: at first its first ENTRANCE_LIMIT items, then ENTRANCE_LIMIT more in each
 * render that follows in the background, until the whole list is drawn. A long list of cards
 * then shows its first screenful at once, and a click meanwhile (the operator leaving the screen
 * again) waits for one small step at most, not for hundreds of cards.
 */
export function useFirstScreenful<T>(list: readonly T[]): readonly T[] {
  const [count, setCount] = useState(ENTRANCE_LIMIT);
  const whole = count >= list.length;
  useEffect(() => {
    if (whole) return;
    const timer = setTimeout(() => startTransition(() => setCount((c) => c + ENTRANCE_LIMIT)), 0);
    return () => clearTimeout(timer);
  }, [whole, count]);
  return whole ? list : list.slice(0, count);
}

/** The class that keeps a list's entrance at its first state (see holdEntranceUntilDrawn). */
export const ENTRANCE_HELD = "entrance-held";

/**
 * A ref for the box of a list whose rows enter: their entrance waits, at its first state, until
 * the box has been drawn once. The page lays the rows out before that frame (a list measures
 * its box while it renders), and an entrance begun there would be well under way by the time
 * the frame is drawn: the rows would be seen already half in, and the frame would draw them
 * half blurred, which costs this web view many times what the first state (all still hidden)
 * costs to draw.
 */
export function holdEntranceUntilDrawn(box: HTMLElement | null): void {
  if (!box) return;
  box.classList.add(ENTRANCE_HELD);
  // The frame that follows has drawn the box at its first state; the entrance then starts.
  requestAnimationFrame(() => requestAnimationFrame(() => box.classList.remove(ENTRANCE_HELD)));
}
