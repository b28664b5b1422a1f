// Once the shell stands, the sidebar's screens are fetched while the page is idle, and a screen
// whose module says what its first paint reads (its `warm` export) has that read into the query
// cache too; so the first visit of a screen finds its code and its lists at hand, as a later
// visit does. Nothing here is needed: a failed or unfinished warm-up only leaves the work to
// the visit.
import { screenLoader, type ScreenModule } from "../screens";
import { SIDEBAR_GROUPS } from "./shell.rules";

/** Runs `fn` when the page has a moment; gives a function that cancels it. */
export type Idle = (fn: () => void) => () => void;

/** requestIdleCallback where the web view has it, else the moment after the next frame. */
export const whenIdle: Idle = (fn) => {
  if (typeof window.requestIdleCallback === "function") {
    const id = window.requestIdleCallback(fn, { timeout: 1000 });
    return () => window.cancelIdleCallback(id);
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => (timer = setTimeout(fn, 0)));
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
};

/**
 * Fetches every module at the first idle moment, then runs their `warm` reads one after the
 * other in the modules' order, each at an idle moment of its own. The returned function stops
 * what has not started.
 */
export function warmScreens(
  modules: readonly string[],
  load: (name: string) => () => Promise<ScreenModule> = screenLoader,
  idle: Idle = whenIdle,
): () => void {
  let stopped = false;
  const warmAtIdle = (warm: () => Promise<unknown>) =>
    new Promise<void>((done) => {
      cancel = idle(
        () =>
          void warm()
            .catch(() => {})
            .finally(done),
      );
    });
  let cancel = idle(() => {
    let chain = Promise.resolve();
    for (const name of modules) {
      const fetched = load(name)().catch(() => undefined);
      chain = chain.then(async () => {
        const m = await fetched;
        if (!stopped && m?.warm) await warmAtIdle(m.warm);
      });
    }
  });
  return () => {
    stopped = true;
    cancel();
  };
}

/** The route modules of the sidebar's screens, in its order. */
export function sidebarModules(): string[] {
  return SIDEBAR_GROUPS.flatMap((g) => g.entries.map((e) => e.module));
}
