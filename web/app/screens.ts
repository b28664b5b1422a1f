// The screens: one table gives each its path, its route module in web/routes/ and, for the
// sidebar's screens, its entry there (group, label and icon; the label is also the top bar's
// title). The route tree, the sidebar and the idle warm-up are all made from it. Each route
// module is fetched when its route is first shown; the table names every module in web/routes/
// (screens.test.ts holds it to that); the first screens of a start are part of the entry
// (see routeTree).
import type { ComponentType } from "react";

export type NavKey =
  | "dashboard"
  | "live"
  | "huds"
  | "stats"
  | "autoObserver"
  | "replays"
  | "cinematics"
  | "xray"
  | "cameras"
  | "players"
  | "teams"
  | "matches"
  | "tournaments"
  | "coaches"
  | "settings"
  | "profile";

export type IconName =
  | "dashboard"
  | "radio"
  | "monitorPlay"
  | "barChart"
  | "scanEye"
  | "rewind"
  | "clapperboard"
  | "palette"
  | "webcam"
  | "user"
  | "users"
  | "swords"
  | "trophy"
  | "headset"
  | "gear"
  | "userCircle";

export type NavGroupKey = "main" | "operate" | "account";

export interface Screen {
  /** The route's path. */
  path: string;
  /** The route module that shows the screen (`_app.players` for web/routes/_app.players.tsx). */
  module: string;
  /** The screen's sidebar entry; a screen without one is reached from another screen. */
  nav?: { group: NavGroupKey; key: NavKey; icon: IconName };
}

/** The screens inside the signed-in shell, in the sidebar's order. */
export const APP_SCREENS = [
  { path: "/", module: "_app.index", nav: { group: "main", key: "dashboard", icon: "dashboard" } },
  { path: "/live", module: "_app.live", nav: { group: "main", key: "live", icon: "radio" } },
  { path: "/huds", module: "_app.huds", nav: { group: "main", key: "huds", icon: "monitorPlay" } },
  { path: "/stats", module: "_app.stats", nav: { group: "main", key: "stats", icon: "barChart" } },
  {
    path: "/auto-observer",
    module: "_app.auto-observer",
    nav: { group: "main", key: "autoObserver", icon: "scanEye" },
  },
  { path: "/replays", module: "_app.replays", nav: { group: "main", key: "replays", icon: "rewind" } },
  { path: "/cinematics", module: "_app.cinematics", nav: { group: "main", key: "cinematics", icon: "clapperboard" } },
  { path: "/xray", module: "_app.xray", nav: { group: "main", key: "xray", icon: "palette" } },
  { path: "/cameras", module: "_app.cameras", nav: { group: "main", key: "cameras", icon: "webcam" } },
  { path: "/players", module: "_app.players", nav: { group: "operate", key: "players", icon: "user" } },
  { path: "/teams", module: "_app.teams", nav: { group: "operate", key: "teams", icon: "users" } },
  { path: "/matches", module: "_app.matches", nav: { group: "operate", key: "matches", icon: "swords" } },
  { path: "/tournaments", module: "_app.tournaments", nav: { group: "operate", key: "tournaments", icon: "trophy" } },
  { path: "/coaches", module: "_app.coaches", nav: { group: "operate", key: "coaches", icon: "headset" } },
  { path: "/settings", module: "_app.settings", nav: { group: "account", key: "settings", icon: "gear" } },
  { path: "/profile", module: "_app.profile", nav: { group: "account", key: "profile", icon: "userCircle" } },
  { path: "/hud-studio", module: "_app.hud-studio" },
] as const satisfies readonly Screen[];

/** The screens of the signed-out frame. */
export const AUTH_SCREENS = [
  { path: "/login", module: "_auth.login" },
  { path: "/signup", module: "_auth.signup" },
  { path: "/forgot-password", module: "_auth.forgot-password" },
] as const satisfies readonly Screen[];

/** A screen module; `warm` reads ahead what its first paint needs (see shell/warmScreens). */
export type ScreenModule = { component: ComponentType; warm?: () => Promise<unknown> };
export type ScreenLoaders = Record<string, () => Promise<ScreenModule>>;

const loaders: ScreenLoaders = import.meta.glob<ScreenModule>(["../routes/*.tsx", "!../routes/*.test.tsx"]);

/** Module loaders by module name (`_app.players`). */
export function screenLoaders(from: ScreenLoaders = loaders): Map<string, () => Promise<ScreenModule>> {
  const out = new Map<string, () => Promise<ScreenModule>>();
  for (const [path, load] of Object.entries(from)) {
    const name = /\/([^/]+)\.tsx$/.exec(path)?.[1];
    if (name !== undefined) out.set(name, load);
  }
  return out;
}

const byName = screenLoaders();

/** The loader of the route module `name`; a name that is no module of web/routes/ throws. */
export function screenLoader(name: string): () => Promise<ScreenModule> {
  const load = byName.get(name);
  if (!load) throw new Error(`no route module ${name}`);
  return load;
}
