import { render, screen } from "@testing-library/react";
import { createMemoryHistory, createRouter, RouterProvider } from "@tanstack/react-router";
import { QueryClientProvider } from "@tanstack/react-query";
import { flushSync } from "react-dom";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { LAYOUTS, routeTree } from "./routeTree";
import { guardedPath, prepareFirstScreen, type Layouts } from "./firstScreen";
import { AuthProvider } from "../core/account/AuthProvider";
import { startFirstCheck } from "../core/account/firstCheck";
import type { User } from "../core/account/account";
import { makeQueryClient } from "../core/query/queryClient";
import { initI18n } from "../core/i18n";
import { installFakeMokrel } from "../test/fake-mokrel";
import { authOps } from "../test/authOps";
import { ToastProvider } from "../ui/toast";

const operator: User = { handle: "max_power", email: "max@example.org", role: "observer" };

describe("guardedPath", () => {
  const layouts: Layouts = { app: { id: "app" }, auth: { id: "auth" } };
  const other = { id: "root" };
  it.each([
    { under: "the shell", matched: [other, layouts.app], signedIn: false, want: "/login" },
    { under: "the shell", matched: [other, layouts.app], signedIn: true, want: null },
    { under: "the signed-out frame", matched: [other, layouts.auth], signedIn: true, want: "/" },
    { under: "the signed-out frame", matched: [other, layouts.auth], signedIn: false, want: null },
    { under: "no layout", matched: [other], signedIn: true, want: null },
  ])("a start under $under, signed in $signedIn, goes to $want", ({ matched, signedIn, want }) => {
    expect(guardedPath(matched, signedIn, layouts)).toBe(want);
  });
});

// The page's own start over the real route tree: the first screen prepared while the page
// waits for `ready`, then one render, drawn at once as the page draws it.
async function start(path: string, check: Promise<User | null>, ready: Promise<unknown> = Promise.resolve()) {
  const router = createRouter({ routeTree, history: createMemoryHistory({ initialEntries: [path] }) });
  const first = startFirstCheck(check);
  first.promise.catch(() => {});
  await prepareFirstScreen(router, first, LAYOUTS, ready);
  flushSync(() =>
    render(
      <QueryClientProvider client={makeQueryClient()}>
        <ToastProvider>
          <AuthProvider ops={authOps(operator)} firstCheck={first}>
            <RouterProvider router={router} />
          </AuthProvider>
        </ToastProvider>
      </QueryClientProvider>,
    ),
  );
  return router;
}

describe("the first screen", () => {
  beforeAll(async () => {
    await initI18n();
  });
  beforeEach(() => {
    installFakeMokrel({ append_app_log: () => null });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "info").mockImplementation(() => {});
    vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  // Looked for right after the render, nothing awaited: a screen that suspended, or a guard's
  // splash or redirect in its place, would leave it missing.
  it.each([
    { path: "/", user: null, want: "/login", drawn: ".auth-card" },
    { path: "/settings", user: new Error("unreachable"), want: "/login", drawn: ".auth-card" },
    { path: "/login", user: operator, want: "/", drawn: ".shell .dash" },
    { path: "/", user: operator, want: "/", drawn: ".shell .dash" },
    { path: "/signup", user: null, want: "/signup", drawn: ".auth-card" },
  ])("a start at $path with $user draws $drawn at $want in its first render", async ({ path, user, want, drawn }) => {
    const router = await start(path, user instanceof Error ? Promise.reject(user) : Promise.resolve(user));
    expect(router.state.location.pathname).toBe(want);
    expect(document.querySelector(drawn)).not.toBeNull();
    expect(screen.queryByRole("status", { name: /Signing in|Loading/ })).toBeNull();
    // The location was replaced, not added to.
    expect(router.history.length).toBe(1);
  });

  it("a check answered before the texts are in is followed before the first render", async () => {
    let texts = () => {};
    const ready = new Promise<void>((r) => (texts = r));
    const started = start("/", Promise.resolve(null), ready);
    await vi.waitFor(() => texts());
    const router = await started;
    expect(router.state.location.pathname).toBe("/login");
  });

  it("a check still out at the first render leaves the guards their splash, then the screen", async () => {
    let answer: (u: User | null) => void = () => {};
    const router = await start("/", new Promise<User | null>((r) => (answer = r)));
    expect(router.state.location.pathname).toBe("/");
    expect(screen.getByRole("status", { name: /Signing in/ })).toBeTruthy();
    answer(operator);
    await vi.waitFor(() => expect(document.querySelector(".shell .dash")).not.toBeNull());
  });

  it("the old observer address is followed before the first render", async () => {
    const router = await start("/auto-observer-2", Promise.resolve(operator));
    expect(router.state.location.pathname).toBe("/auto-observer");
  });
});
