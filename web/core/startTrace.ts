// The page's start, step by step: the time at which each step finished (milliseconds since the
// page's navigation began), written as one app-log line once the first screen has drawn, so
// that a slow start shows where its time went.
import { alog } from "./log";

export type FirstScreen = "shell" | "sign-in";

const steps: Array<[string, number]> = [];
let written = false;

/** Notes that a step of the start has just finished; steps after the first screen are not kept. */
export function startStep(step: string, at: number = performance.now()): void {
  if (!written) steps.push([step, Math.round(at)]);
}

/**
 * The trace line: which screen came first, when the page began (ISO UTC, so that a reader can
 * line it up with the process's own start) and each step with its time.
 */
export function startLine(screen: FirstScreen, list: ReadonlyArray<[string, number]>, origin: number): string {
  return (
    `${screen} first; page began ${new Date(origin).toISOString()}; ` + list.map(([s, t]) => `${s} ${t}`).join(", ")
  );
}

let pending = false;

/**
 * Writes the trace, once, when the first screen (the shell or the sign-in frame) is on screen:
 * called as the screen's render is committed (a layout effect, before the web view can paint
 * it), it waits for the frame that paints that commit and then for a task after that frame, so
 * the line's time is the frame's, the same however the render was scheduled.
 */
export function firstScreenDrawn(screen: FirstScreen): void {
  if (written || pending) return;
  pending = true;
  startStep("committed");
  afterNextFrame(() => {
    startStep(screen);
    written = true;
    alog("start", startLine(screen, steps, performance.timeOrigin));
  });
}

/** Runs `then` in a task after the next frame has painted (without frames, in a task). */
function afterNextFrame(then: () => void): void {
  if (typeof requestAnimationFrame !== "function") {
    setTimeout(then, 0);
    return;
  }
  requestAnimationFrame(() => {
    startStep("frame");
    setTimeout(then, 0);
  });
}
