// The first screen of a start, drawn in one render. Once the first check of the stored sign-in
// has answered, the router is taken where the layouts' guards would send it (a signed-out start
// at / to /login, a signed-in one at /login to /), that location is loaded with its screen's
// module and its frame's, and only then does the sign-in state hear the answer. The first render
// that draws a frame so finds all it draws already in: nothing suspends in it (React reveals what
// a suspension held back only after a pause of its own), and no guard redirects in it (which
// would draw nothing while the next location loads). The guards still decide every render from
// the sign-in state; this only spares them the first redirect.
import type { AnyRoute, AnyRouter, RouteComponent } from "@tanstack/react-router";
import { startFirstCheck, type FirstCheck } from "../core/account/firstCheck";
import { startStep } from "../core/startTrace";

/** A layout: its route and the frame its guard draws around its screen. */
export interface Layout {
  route: unknown;
  frame: RouteComponent;
}

/** The signed-in shell's layout and the signed-out frame's. */
export interface Layouts {
  app: Layout;
  auth: Layout;
}

/**
 * Where the guards send a start whose location `matched` (the routes matching it, root first):
 * the shell's routes to /login without a user, the signed-out frame's to / with one; null where
 * the start stays.
 */
export function guardedPath(matched: readonly unknown[], signedIn: boolean, layouts: Layouts): string | null {
  if (!signedIn && matched.includes(layouts.app.route)) return "/login";
  if (signedIn && matched.includes(layouts.auth.route)) return "/";
  return null;
}

const matchedRoutes = (router: AnyRouter): readonly AnyRoute[] =>
  router.getMatchedRoutes(router.history.location.pathname)[0];

/**
 * Loads the router's location as it stands: its routes with their screen modules, and the frame
 * of its layout, which the router itself does not load (the layout's component is its guard).
 */
export async function loadLocation(router: AnyRouter, layouts: Layouts): Promise<void> {
  const matched = matchedRoutes(router);
  const layout = [layouts.app, layouts.auth].find((l) => matched.includes(l.route as AnyRoute));
  await Promise.all([router.load(), layout?.frame.preload?.()]);
}

/** Takes the router where the guards would send this start and loads that location. */
export async function openFirstScreen(router: AnyRouter, signedIn: boolean, layouts: Layouts): Promise<void> {
  const to = guardedPath(matchedRoutes(router), signedIn, layouts);
  if (to !== null) router.history.replace(to);
  await loadLocation(router, layouts);
  startStep("first screen loaded");
}

/**
 * The first check, answered only once `open` (given whether the check found a user) has
 * finished: the sign-in state, which waits for this answer, then draws the screen whole. A
 * failed check opens the signed-out start, as the guards treat it; a failure of `open` is left
 * to the router and the guards, which show it or load again.
 */
export function afterFirstScreen(check: FirstCheck, open: (signedIn: boolean) => Promise<void>): FirstCheck {
  const opened = (signedIn: boolean) => open(signedIn).catch(() => {});
  return startFirstCheck(
    check.promise.then(
      async (user) => {
        await opened(user !== null);
        return user;
      },
      async (error: unknown) => {
        await opened(false);
        throw error;
      },
    ),
  );
}
