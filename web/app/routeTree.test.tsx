import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryHistory, createRouter, RouterProvider } from "@tanstack/react-router";
import { QueryClientProvider } from "@tanstack/react-query";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { routeTree } from "./routeTree";
import { AuthProvider } from "../core/account/AuthProvider";
import type { User } from "../core/account/account";
import { makeQueryClient } from "../core/query/queryClient";
import { initI18n } from "../core/i18n";
import { installFakeMokrel } from "../test/fake-mokrel";
import { authOps } from "../test/authOps";
import { ToastProvider } from "../ui/toast";

// The profile screen fails while drawing as long as `profileFails` holds.
const screenState = vi.hoisted(() => ({ profileFails: false }));
vi.mock("../routes/_app.profile.tsx", () => ({
  component: () => {
    if (screenState.profileFails) throw new Error("label is an object");
    return <h1>Profile drawn</h1>;
  },
}));

const operator: User = { handle: "max_power", email: "max@example.org", role: "observer" };

function fakeAuth(user: User | null | "pending") {
  return authOps(operator, {
    fetchCurrentUser: () => (user === "pending" ? new Promise(() => {}) : Promise.resolve(user)),
  });
}

function open(path: string, user: User | null | "pending") {
  const router = createRouter({ routeTree, history: createMemoryHistory({ initialEntries: [path] }) });
  render(
    <QueryClientProvider client={makeQueryClient()}>
      <ToastProvider>
        <AuthProvider ops={fakeAuth(user)}>
          <RouterProvider router={router} />
        </AuthProvider>
      </ToastProvider>
    </QueryClientProvider>,
  );
  return router;
}

beforeAll(async () => {
  await initI18n();
});

beforeEach(() => {
  // The shell's background work asks a bridge that knows none of its commands.
  installFakeMokrel({ append_app_log: () => null });
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("guards", () => {
  const out = { who: "signed out", user: null };
  const inn = { who: "signed in", user: operator };
  it.each([
    { path: "/settings", ...out, want: "/login" },
    { path: "/huds", ...out, want: "/login" },
    { path: "/", ...out, want: "/login" },
    { path: "/hud-studio", ...out, want: "/login" },
    { path: "/login", ...inn, want: "/" },
    { path: "/signup", ...inn, want: "/" },
    { path: "/forgot-password", ...inn, want: "/" },
    { path: "/login", ...out, want: "/login" },
    { path: "/settings", ...inn, want: "/settings" },
    { path: "/auto-observer-2", ...inn, want: "/auto-observer" },
    { path: "/auto-observer-2", ...out, want: "/login" },
  ])("$path $who → $want", async ({ path, user, want }) => {
    const router = open(path, user);
    // The first match of a screen fetches its module, which takes a while on a loaded machine.
    await waitFor(() => expect(router.state.location.pathname).toBe(want), { timeout: 5000 });
    // Redirects replace the history entry: nothing to go back to.
    expect(router.history.length).toBe(1);
  });

  it("the redirect from /auto-observer-2 happens before the shell decides", async () => {
    const router = open("/auto-observer-2", "pending");
    await waitFor(() => expect(router.state.location.pathname).toBe("/auto-observer"));
  });

  it.each([
    { path: "/settings", label: "Signing in" },
    { path: "/login", label: "Loading" },
  ])("while the first check runs, $path shows the splash “$label”", async ({ path, label }) => {
    const router = open(path, "pending");
    expect(await screen.findByRole("status", { name: label }, { timeout: 5000 })).toBeInTheDocument();
    expect(router.state.location.pathname).toBe(path);
  });

  it("a signed-in operator gets the shell around the screen", async () => {
    open("/hud-studio", operator);
    // The shell's module is fetched on first use, which can take a while on a busy machine.
    expect(await screen.findByRole("button", { name: "Sign out" }, { timeout: 5000 })).toBeInTheDocument();
    expect(document.querySelector(".topbar-title")?.textContent).toBe("mokrel");
    expect(document.querySelector(".sidebar-link.active")).toBeNull();
  });
});

describe("a failing screen", () => {
  it("keeps the title bar and sidebar, and draws again from its reload", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    screenState.profileFails = true;
    const router = open("/profile", operator);
    expect(await screen.findByText("This screen ran into a problem.", {}, { timeout: 5000 })).toBeInTheDocument();
    expect(document.querySelector(".shell-titlebar")).not.toBeNull();
    expect(screen.getByRole("button", { name: "Sign out" })).toBeInTheDocument();
    expect(document.querySelector(".sidebar a[href='/settings']")).not.toBeNull();
    expect(router.state.location.pathname).toBe("/profile");
    screenState.profileFails = false;
    fireEvent.click(screen.getByRole("button", { name: "Reload screen" }));
    expect(await screen.findByText("Profile drawn")).toBeInTheDocument();
    expect(screen.queryByText("This screen ran into a problem.")).toBeNull();
  });
});
