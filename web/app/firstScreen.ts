// The first screen of a start, drawn by the page's first render. Before that render the router
// is given its first location loaded (the screen's module with it) and, when the first check of
// the stored sign-in has answered by then, taken where the layouts' guards would send it (a
// signed-out start under the shell to /login, a signed-in one under the signed-out frame to /).
// The first render so finds its location settled and no guard to redirect: it draws the screen
// itself, not a splash that a second render replaces (and React, which shows what a suspension
// held back only after a pause of its own, has nothing to hold back). The guards still decide
// every render from the sign-in state; a check still out at the first render leaves them the
// splash and the redirect as before.
import type { AnyRoute, AnyRouter } from "@tanstack/react-router";
import type { FirstCheck } from "../core/account/firstCheck";

/** The routes of the two layouts: the signed-in shell's and the signed-out frame's. */
export interface Layouts {
  app: unknown;
  auth: unknown;
}

/**
 * Where the guards send a start whose location `matched` (the routes matching it, root first):
 * the shell's routes to /login without a user, the signed-out frame's to / with one; null where
 * the start stays.
 */
export function guardedPath(matched: readonly unknown[], signedIn: boolean, layouts: Layouts): string | null {
  if (!signedIn && matched.includes(layouts.app)) return "/login";
  if (signedIn && matched.includes(layouts.auth)) return "/";
  return null;
}

/** Whether an answered check found a user (a failed check is a signed-out start to the guards); undefined while out. */
export function answeredSignedIn(check: FirstCheck): boolean | undefined {
  const a = check.answer;
  if (!a) return undefined;
  return "user" in a && a.user !== null;
}

/**
 * Takes the router where the guards would send this start once the check has answered (the
 * location replaced, not added to), and loads the location unless it stands loaded already. A
 * failed load is the router's to show: the first render draws its error.
 */
export async function openFirstScreen(router: AnyRouter, check: FirstCheck, layouts: Layouts): Promise<void> {
  const signedIn = answeredSignedIn(check);
  const matched: readonly AnyRoute[] = router.getMatchedRoutes(router.history.location.pathname)[0];
  const to = signedIn === undefined ? null : guardedPath(matched, signedIn, layouts);
  if (to !== null) router.history.replace(to);
  if (to !== null || router.stores.resolvedLocation.get() === undefined) await router.load().catch(() => {});
}

/**
 * The first screen made ready while the page waits for what its first render needs (`ready`):
 * the location as it stands is loaded at once, and taken where the guards send it when the check
 * answers before `ready` does (or by then). Settles once `ready` has and the location is loaded.
 */
export async function prepareFirstScreen(
  router: AnyRouter,
  check: FirstCheck,
  layouts: Layouts,
  ready: Promise<unknown>,
): Promise<void> {
  const asItStands = openFirstScreen(router, check, layouts);
  const settled = ready.then(
    () => undefined,
    () => undefined,
  );
  const answered = check.promise.then(
    () => undefined,
    () => undefined,
  );
  await Promise.race([answered, settled]);
  await asItStands;
  await openFirstScreen(router, check, layouts);
  await settled;
}
