// @vitest-environment node
import { describe, expect, it } from "vitest";
import { APP_SCREENS, AUTH_SCREENS, screenLoaders } from "./screens";

describe("the table of screens", () => {
  const modules = [...screenLoaders().keys()];
  const frames = ["_app", "_auth"];

  it("names every route module in web/routes/ once, besides the two frames", () => {
    const named = [...APP_SCREENS, ...AUTH_SCREENS].map((s) => s.module);
    expect(new Set(named).size).toBe(named.length);
    expect([...named, ...frames].sort()).toEqual([...modules].sort());
  });

  it("gives each screen a path of its own under its frame", () => {
    const paths = [...APP_SCREENS, ...AUTH_SCREENS].map((s) => s.path);
    expect(new Set(paths).size).toBe(paths.length);
    for (const s of APP_SCREENS)
      expect(s.module).toBe(s.path === "/" ? "_app.index" : `_app${s.path.replace("/", ".")}`);
    for (const s of AUTH_SCREENS) expect(s.module).toBe(`_auth${s.path.replace("/", ".")}`);
  });
});
