// The route tree, written by hand: each screen module is fetched when its route is first shown
// and exports its screen as `component`.
import { createRootRoute, createRoute, lazyRouteComponent, Outlet } from "@tanstack/react-router";

export const RootRoute = createRootRoute({ component: Outlet });

export const IndexRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: "/",
  component: lazyRouteComponent(() => import("../routes/index"), "component"),
});

export const AppSettingsRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: "/settings",
  component: lazyRouteComponent(() => import("../routes/_app.settings"), "component"),
});

export const routeTree = RootRoute.addChildren([IndexRoute, AppSettingsRoute]);
