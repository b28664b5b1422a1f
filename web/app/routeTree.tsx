// The route tree, made from the table of screens. Two pathless layouts hang under the root: the
// signed-in shell (`_app`) and the signed-out frame (`_auth`), each behind its guard. Each module
// in web/routes/ exports its screen or frame as `component` and is fetched when its route is
// first shown; the guards stay in the entry, so the splash needs no module. The first screen of
// a start has its modules loaded before the page's first render (see firstScreen.ts), so that
// render draws it without waiting.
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

/** The route component of a screen or frame module, loaded when first drawn. */
const screen = (name: string): RouteComponent => lazyRouteComponent(screenLoader(name), "component");

const AppShell = screen("_app");
const AuthFrame = screen("_auth");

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

/** The two layouts, each with the frame its guard draws around its screen. */
export const LAYOUTS = {
  app: { route: AppRoute, frame: AppShell },
  auth: { route: AuthRoute, frame: AuthFrame },
} as const;

export const routeTree = RootRoute.addChildren([
  AppRoute.addChildren([...appRoutes, Ao2Redirect]),
  AuthRoute.addChildren(authRoutes),
]);
