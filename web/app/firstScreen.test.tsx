import { render, screen } from "@testing-library/react";
import { createMemoryHistory, createRouter, RouterProvider } from "@tanstack/react-router";
import { QueryClientProvider } from "@tanstack/react-query";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { LAYOUTS, routeTree } from "./routeTree";
import { afterFirstScreen, guardedPath, openFirstScreen, type Layouts } from "./firstScreen";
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
  const app = { route: { id: "app" }, frame: () => null };
  const auth = { route: { id: "auth" }, frame: () => null };
  const layouts: Layouts = { app, auth };
  const other = { id: "root" };
  it.each([
    { under: "the shell", matched: [other, app.route], signedIn: false, want: "/login" },
    { under: "the shell", matched: [other, app.route], signedIn: true, want: null },
    { under: "the signed-out frame", matched: [other, auth.route], signedIn: true, want: "/" },
    { under: "the signed-out frame", matched: [other, auth.route], signedIn: false, want: null },
    { under: "no layout", matched: [other], signedIn: true, want: null },
    { under: "no layout", matched: [other], signedIn: false, want: null },
  ])("a start under $under, signed in $signedIn, goes to $want", ({ matched, signedIn, want }) => {
    expect(guardedPath(matched, signedIn, layouts)).toBe(want);
  });
});

describe("afterFirstScreen", () => {
  it("answers once the screen is open, with the check's answer", async () => {
    const order: string[] = [];
    let finish = () => {};
    const open = vi.fn(
      (signedIn: boolean) =>
        new Promise<void>((done) => {
          order.push(`open ${signedIn}`);
          finish = done;
        }),
    );
    const first = afterFirstScreen(startFirstCheck(Promise.resolve(operator)), open);
    void first.promise.then(() => order.push("answered"));
    await vi.waitFor(() => expect(order).toEqual(["open true"]));
    expect(first.answer).toBeUndefined();
    finish();
    await expect(first.promise).resolves.toEqual(operator);
    expect(order).toEqual(["open true", "answered"]);
  });

  it.each([
    { what: "a failed check opens the signed-out start and fails", check: () => Promise.reject(new Error("down")) },
    { what: "no user opens the signed-out start", check: () => Promise.resolve(null) },
  ])("$what", async ({ check }) => {
    const open = vi.fn(async () => {});
    const first = afterFirstScreen(startFirstCheck(check()), open);
    await first.promise.catch(() => {});
    expect(open).toHaveBeenCalledWith(false);
  });

  it("a screen that fails to open still lets the answer through", async () => {
    const first = afterFirstScreen(startFirstCheck(Promise.resolve(operator)), () => Promise.reject(new Error("gone")));
    await expect(first.promise).resolves.toEqual(operator);
  });
});

// The page's own start over the real route tree: the first check answered, the first screen
// opened, then one render.
async function start(path: string, user: User | null | Error) {
  const router = createRouter({ routeTree, history: createMemoryHistory({ initialEntries: [path] }) });
  const check = startFirstCheck(user instanceof Error ? Promise.reject(user) : Promise.resolve(user));
  const first = afterFirstScreen(check, (signedIn) => openFirstScreen(router, signedIn, LAYOUTS));
  await first.promise.catch(() => {});
  render(
    <QueryClientProvider client={makeQueryClient()}>
      <ToastProvider>
        <AuthProvider ops={authOps(operator)} firstCheck={first}>
          <RouterProvider router={router} />
        </AuthProvider>
      </ToastProvider>
    </QueryClientProvider>,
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

  // Drawn in the render itself: nothing is looked for after it, so a screen that suspended, a
  // guard's splash or redirect in its place would leave it missing.
  it.each([
    { path: "/", user: null, want: "/login", drawn: ".auth-card" },
    { path: "/settings", user: new Error("unreachable"), want: "/login", drawn: ".auth-card" },
    { path: "/login", user: operator, want: "/", drawn: ".shell .dash" },
    { path: "/", user: operator, want: "/", drawn: ".shell .dash" },
    { path: "/signup", user: null, want: "/signup", drawn: ".auth-card" },
  ])("a start at $path with $user draws $drawn at $want in its first render", async ({ path, user, want, drawn }) => {
    const router = await start(path, user);
    expect(router.state.location.pathname).toBe(want);
    expect(document.querySelector(drawn)).not.toBeNull();
    expect(screen.queryByRole("status", { name: /Signing in|Loading/ })).toBeNull();
    // The location was replaced, not added to.
    expect(router.history.length).toBe(1);
  });

  it("the old observer address is followed before the first render", async () => {
    const router = await start("/auto-observer-2", operator);
    expect(router.state.location.pathname).toBe("/auto-observer");
  });
});
