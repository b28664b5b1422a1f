// The route tree, made from the table of screens. Two pathless layouts hang under the root: the
// signed-in shell (`_app`) and the signed-out frame (`_auth`). Each screen module in web/routes/
// is fetched when its route is first shown and exports its screen as `component`.
import { createRootRoute, createRoute, lazyRouteComponent, Outlet, redirect } from "@tanstack/react-router";
import { AppGuard, AuthGuard } from "./shell/guards";
import { APP_SCREENS, AUTH_SCREENS, screenLoader } from "./screens";
import { ScreenError } from "../ui/ScreenError";

const Nothing = () => null;

/** The route component of a screen module, or nothing while that screen is not built. */
function screen(name: string) {
  const load = screenLoader(name);
  return load ? lazyRouteComponent(load, "component") : Nothing;
}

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
// Both frames are fetched at once, while the first sign-in check runs, rather than after it.
for (const frame of ["_app", "_auth"]) void screenLoader(frame)?.().catch(() => {});

// A screen that fails while drawing fails alone: its frame stays around the error.
const appRoutes = APP_SCREENS.map(({ path, module }) =>
  createRoute({ getParentRoute: () => AppRoute, path, component: screen(module), errorComponent: ScreenError }),
);
const authRoutes = AUTH_SCREENS.map(({ path, module }) =>
  createRoute({ getParentRoute: () => AuthRoute, path, component: screen(module), errorComponent: ScreenError }),
);

// The second observer engine's old address.
const AutoObserver2Redirect = createRoute({
  getParentRoute: () => AppRoute,
  path: "/auto-observer-2",
  beforeLoad: () => {
    throw redirect({ to: "/auto-observer", replace: true });
  },
});

export const routeTree = RootRoute.addChildren([
  AppRoute.addChildren([...appRoutes, AutoObserver2Redirect]),
  AuthRoute.addChildren(authRoutes),
]);
