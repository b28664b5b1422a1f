// Moving the undecorated window by its title bar. The web view ignores `-webkit-app-region`, so
// the page asks the host to start a move. The move starts only once the pointer travels with the
// primary button held: a plain click, and so a double click (which toggles maximise), stays with
// the page, since the host's move takes the pointer away from it.
import { startDragging, toggleMaximizeWindow } from "../core/native/window";

/** Elements inside a title bar that keep their own clicks. */
export const NO_DRAG_SELECTOR = "button, a, input, select, textarea, [role='button'], [role='menu'], [data-no-drag]";

/** How far (in CSS pixels) the pointer travels before a press becomes a move. */
export const DRAG_THRESHOLD = 3;

export interface WindowOps {
  startDragging: () => Promise<void>;
  toggleMaximize: () => Promise<void>;
}

const realOps: WindowOps = { startDragging, toggleMaximize: toggleMaximizeWindow };

type Press = Pick<MouseEvent, "button" | "target">;

/** True when a press or click on the bar belongs to the bar (primary button, not on a control). */
export function onBar(e: Press): boolean {
  if (e.button !== 0) return false;
  const t = e.target as Element | null;
  return !(t && typeof t.closest === "function" && t.closest(NO_DRAG_SELECTOR));
}

export interface BarPointer {
  down(e: Press & Pick<MouseEvent, "clientX" | "clientY">): void;
  move(e: Pick<MouseEvent, "buttons" | "clientX" | "clientY">): void;
  up(): void;
  doubleClick(e: Press): void;
}

/** The title bar's pointer rules over the window operations; failures of those are ignored. */
export function barPointer(ops: WindowOps = realOps): BarPointer {
  let armed: { x: number; y: number } | null = null;
  return {
    down(e) {
      armed = onBar(e) ? { x: e.clientX, y: e.clientY } : null;
    },
    move(e) {
      if (!armed) return;
      if ((e.buttons & 1) === 0) {
        armed = null;
        return;
      }
      if (Math.hypot(e.clientX - armed.x, e.clientY - armed.y) < DRAG_THRESHOLD) return;
      armed = null;
      void ops.startDragging().catch(() => {});
    },
    up() {
      armed = null;
    },
    doubleClick(e) {
      if (onBar(e)) void ops.toggleMaximize().catch(() => {});
    },
  };
}
