// The screen modules in web/routes/, each fetched when its route is first shown. A screen that
// has not been built yet has no module: its route exists but shows nothing, and the sidebar
// leaves it out.
import type { ComponentType } from "react";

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

export function screenLoader(name: string): (() => Promise<ScreenModule>) | undefined {
  return byName.get(name);
}

/** True when the screen module `name` exists in this build. */
export function hasScreen(name: string): boolean {
  return byName.has(name);
}
