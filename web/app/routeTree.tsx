// The route tree, written by hand. Two pathless layouts hang under the root: the signed-in shell
// (`_app`) and the signed-out frame (`_auth`). Each screen module in web/routes/ is fetched
// when its route is first shown and exports its screen as `component`.
import { createRootRoute, createRoute, lazyRouteComponent, Outlet, redirect } from "@tanstack/react-router";
import { AppGuard, AuthGuard } from "./shell/guards";
import { screenLoader } from "./screens";
import { ScreenError } from "./ui/ScreenError";
import { startStep } from "./startTrace";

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
// The router waits for every module of the first path's routes before it draws anything, and
// a start without a sign-in goes on to /login: the two frames, the first screen of each and
// the sign-in screen are fetched at once, while the first sign-in check runs, not after it.
for (const first of ["_app", "_app.index", "_auth", "_auth.login"])
  void screenLoader(first)?.().then(() => startStep(`${first} module`), () => {});

// A screen that fails while drawing fails alone: its frame stays around the error.
const app = <P extends string>(path: P, module: string) =>
  createRoute({ getParentRoute: () => AppRoute, path, component: screen(module), errorComponent: ScreenError });
const auth = <P extends string>(path: P, module: string) =>
  createRoute({ getParentRoute: () => AuthRoute, path, component: screen(module), errorComponent: ScreenError });

export const AppIndexRoute = app("/", "_app.index");
export const AppLiveRoute = app("/live", "_app.live");
export const AppHudsRoute = app("/huds", "_app.huds");
export const AppStatsRoute = app("/stats", "_app.stats");
export const AppAutoObserverRoute = app("/auto-observer", "_app.auto-observer");
export const AppAutoObserver2Route = createRoute({
  getParentRoute: () => AppRoute,
  path: "/auto-observer-2",
  beforeLoad: () => {
    throw redirect({ to: "/auto-observer", replace: true });
  },
});
export const AppReplaysRoute = app("/replays", "_app.replays");
export const AppCinematicsRoute = app("/cinematics", "_app.cinematics");
export const AppXrayRoute = app("/xray", "_app.xray");
export const AppCamerasRoute = app("/cameras", "_app.cameras");
export const AppPlayersRoute = app("/players", "_app.players");
export const AppTeamsRoute = app("/teams", "_app.teams");
export const AppMatchesRoute = app("/matches", "_app.matches");
export const AppTournamentsRoute = app("/tournaments", "_app.tournaments");
export const AppCoachesRoute = app("/coaches", "_app.coaches");
export const AppSettingsRoute = app("/settings", "_app.settings");
export const AppProfileRoute = app("/profile", "_app.profile");
export const AppHudStudioRoute = app("/hud-studio", "_app.hud-studio");
export const AuthLoginRoute = auth("/login", "_auth.login");
export const AuthSignupRoute = auth("/signup", "_auth.signup");
export const AuthForgotPasswordRoute = auth("/forgot-password", "_auth.forgot-password");

export const routeTree = RootRoute.addChildren([
  AppRoute.addChildren([
    AppIndexRoute, AppLiveRoute, AppHudsRoute, AppStatsRoute, AppAutoObserverRoute, AppAutoObserver2Route,
    AppReplaysRoute, AppCinematicsRoute, AppXrayRoute, AppCamerasRoute, AppPlayersRoute, AppTeamsRoute,
    AppMatchesRoute, AppTournamentsRoute, AppCoachesRoute, AppSettingsRoute, AppProfileRoute, AppHudStudioRoute,
  ]),
  AuthRoute.addChildren([AuthLoginRoute, AuthSignupRoute, AuthForgotPasswordRoute]),
]);
