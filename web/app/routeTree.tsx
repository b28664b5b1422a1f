// The route tree, made from the table of screens. Two pathless layouts hang under the root: the
// signed-in shell (`_app`) and the signed-out frame (`_auth`). Each screen module in web/routes/
// is fetched when its route is first shown and exports its screen as `component`.
import {
  createRootRoute,
  createRoute,
  lazyRouteComponent,
  Outlet,
  redirect,
  type RouteComponent,
} from "@tanstack/react-router";
import { AppGuard, AuthGuard } from "./shell/guards";
import { APP_SCREENS, AUTH_SCREENS, screenLoader } from "./screens";
import { ScreenError } from "../ui/ScreenError";

/** The route component of a screen module. */
const screen = (name: string): RouteComponent => lazyRouteComponent(screenLoader(name), "component");

export const RootRoute = createRootRoute({ component: Outlet });

export const AppRoute = createRoute({
  getParentRoute: () => RootRoute,
  id: "_app",
  component: () => <AppGuard shell={AppShell} />,
});

export const AuthRoute = createRoute({
  getParentRoute: () => RootRoute,
  id: "_auth",
  component: () => <AuthGuard frame={AuthFrame} />,
});

const AppShell = screen("_app");
const AuthFrame = screen("_auth");
// The frames are drawn by the guards, not by the router, which therefore does not load them
// itself: they are loaded through their own components (their modules are already on the way,
// see earlyScreens), so that a guard finds its frame ready instead of suspending (React shows
// what a suspension held back only after a pause).
void AppShell.preload?.();
void AuthFrame.preload?.();

// A screen that fails while drawing fails alone: its frame stays around the error.
const appRoutes = APP_SCREENS.map(({ path, module }) =>
  createRoute({ getParentRoute: () => AppRoute, path, component: screen(module), errorComponent: ScreenError }),
);
const authRoutes = AUTH_SCREENS.map(({ path, module }) =>
  createRoute({ getParentRoute: () => AuthRoute, path, component: screen(module), errorComponent: ScreenError }),
);

// The second observer engine's old address.
const Ao2Redirect = createRoute({
  getParentRoute: () => AppRoute,
  path: "/auto-observer-2",
  beforeLoad: () => {
    throw redirect({ to: "/auto-observer", replace: true });
  },
});

export const routeTree = RootRoute.addChildren([
  AppRoute.addChildren([...appRoutes, Ao2Redirect]),
  AuthRoute.addChildren(authRoutes),
]);
