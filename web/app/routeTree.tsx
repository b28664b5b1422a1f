// The route tree, made from the table of screens. Two pathless layouts hang under the root: the
// signed-in shell (`_app`) and the signed-out frame (`_auth`). Each screen module in web/routes/
// exports its screen as `component`. The first screens of a start (both frames, the dashboard
// and the sign-in screen) are part of the page's entry: the first check of the stored sign-in
// often answers before the page's code is even evaluated, and the first screen then draws
// without waiting for a module. Every other screen module is fetched when its route is first
// shown.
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
import { component as AppShell } from "../routes/_app";
import { component as Dashboard } from "../routes/_app.index";
import { component as AuthFrame } from "../routes/_auth";
import { component as SignIn } from "../routes/_auth.login";

const FIRST_SCREENS: Record<string, RouteComponent> = {
  "_app.index": Dashboard,
  "_auth.login": SignIn,
};

/** The route component of a screen module. */
const screen = (name: string): RouteComponent =>
  FIRST_SCREENS[name] ?? lazyRouteComponent(screenLoader(name), "component");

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

/** The two layouts' routes, for the first screen's redirect (firstScreen.ts). */
export const LAYOUTS = { app: AppRoute, auth: AuthRoute } as const;

export const routeTree = RootRoute.addChildren([
  AppRoute.addChildren([...appRoutes, Ao2Redirect]),
  AuthRoute.addChildren(authRoutes),
]);
