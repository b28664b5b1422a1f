// Moving the undecorated window by its title bar. The web view ignores `-webkit-app-region`, so
// a primary-button press on the bar (outside its controls) asks the host to start a move, and a
// second press of a double click toggles maximise.
import { startDragging, toggleMaximizeWindow } from "../platform/window";

/** Elements inside a title bar that keep their own clicks. */
export const NO_DRAG_SELECTOR = "button, a, input, select, textarea, [role='button'], [role='menu'], [data-no-drag]";

export interface WindowOps {
  startDragging: () => Promise<void>;
  toggleMaximize: () => Promise<void>;
}

const realOps: WindowOps = { startDragging, toggleMaximize: toggleMaximizeWindow };

export type DragPress = Pick<MouseEvent, "button" | "detail" | "target"> & { preventDefault(): void };

/** What a press on the title bar does. */
export function dragAction(e: Pick<MouseEvent, "button" | "detail" | "target">): "drag" | "maximize" | null {
  if (e.button !== 0) return null;
  const t = e.target as Element | null;
  if (t && typeof t.closest === "function" && t.closest(NO_DRAG_SELECTOR)) return null;
  return e.detail === 2 ? "maximize" : e.detail > 2 ? null : "drag";
}

/** The `onMouseDown` of a title bar. Failures of the window operations are ignored. */
export function titleBarMouseDown(ops: WindowOps = realOps) {
  return (e: DragPress) => {
    const action = dragAction(e);
    if (!action) return;
    e.preventDefault();
    void (action === "drag" ? ops.startDragging() : ops.toggleMaximize()).catch(() => {});
  };
}
