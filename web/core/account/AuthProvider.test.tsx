import { act, render, renderHook, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { AuthProvider, useAuth, type AuthOps } from "./AuthProvider";
import type { User } from "./account";
import { apiJson } from "./api";
import { installFakeMokrel } from "../../test/fake-mokrel";
import { authOps } from "../../test/authOps";
import { signedInBefore } from "./signedInBefore";
import { startFirstCheck } from "./firstCheck";

const max: User = { handle: "max", email: "max@x.org", role: "observer" };

const ops = (over: Partial<AuthOps> = {}) => authOps(max, over);

function Probe() {
  const { user, loading } = useAuth();
  return <span data-testid="state">{loading ? "loading" : user ? user.handle : "signed out"}</span>;
}

afterEach(() => vi.restoreAllMocks());

describe("AuthProvider", () => {
  it.each<{ name: string; me: AuthOps["fetchCurrentUser"]; want: string; warned: boolean }>([
    { name: "stored sign-in", me: async () => max, want: "max", warned: false },
    { name: "no sign-in", me: async () => null, want: "signed out", warned: false },
    {
      name: "service unreachable",
      me: async () => Promise.reject(new TypeError("Failed to fetch")),
      want: "signed out",
      warned: true,
    },
  ])("first check: $name", async ({ me, want, warned }) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    render(
      <AuthProvider ops={ops({ fetchCurrentUser: me })}>
        <Probe />
      </AuthProvider>,
    );
    expect(screen.getByTestId("state").textContent).toBe("loading");
    await waitFor(() => expect(screen.getByTestId("state").textContent).toBe(want));
    expect(warn.mock.calls.some((c) => c[0] === "[auth] initial /me check failed")).toBe(warned);
  });

  it.each<{ name: string; check: () => Promise<User | null>; want: string }>([
    { name: "a stored sign-in", check: async () => max, want: "max" },
    { name: "no sign-in", check: async () => null, want: "signed out" },
    {
      name: "the service unreachable",
      check: async () => Promise.reject(new TypeError("Failed to fetch")),
      want: "signed out",
    },
  ])(
    "a first check that answered before mount ($name) is the only one, and the first render's state",
    async ({ check, want }) => {
      vi.spyOn(console, "warn").mockImplementation(() => {});
      const firstCheck = startFirstCheck(check());
      // Settled before the provider exists, as when the service answers while the page loads.
      await firstCheck.promise.catch(() => {});
      const me = vi.fn(async () => max);
      render(
        <AuthProvider ops={ops({ fetchCurrentUser: me })} firstCheck={firstCheck}>
          <Probe />
        </AuthProvider>,
      );
      // No splash for a check that has already answered.
      expect(screen.getByTestId("state").textContent).toBe(want);
      await act(async () => {});
      expect(screen.getByTestId("state").textContent).toBe(want);
      expect(me).not.toHaveBeenCalled();
    },
  );

  it("a first check still under way at mount keeps the splash until it answers", async () => {
    let answer = (_: User | null) => {};
    const firstCheck = startFirstCheck(new Promise<User | null>((r) => (answer = r)));
    render(
      <AuthProvider ops={ops()} firstCheck={firstCheck}>
        <Probe />
      </AuthProvider>,
    );
    expect(screen.getByTestId("state").textContent).toBe("loading");
    await act(async () => answer(max));
    expect(screen.getByTestId("state").textContent).toBe("max");
  });

  it("login sets the user, a failed login leaves it, logout ends it even when the service fails", async () => {
    let fail = true;
    const o = ops({
      loginAccount: async () => {
        if (fail) throw new Error("invalid_credentials");
        return max;
      },
      logoutAccount: async () => Promise.reject(new Error("offline")),
    });
    localStorage.clear();
    const { result } = renderHook(() => useAuth(), {
      wrapper: ({ children }) => <AuthProvider ops={o}>{children}</AuthProvider>,
    });
    await waitFor(() => expect(result.current.loading).toBe(false));
    await expect(act(() => result.current.login({ email: "max@x.org", password: "x" }))).rejects.toThrow(
      "invalid_credentials",
    );
    expect(result.current.user).toBeNull();
    expect(signedInBefore()).toBe(false);
    fail = false;
    await act(() => result.current.login({ email: "max@x.org", password: "x" }));
    expect(result.current.user).toEqual(max);
    await act(() => result.current.logout());
    expect(result.current.user).toBeNull();
    // Signed out, the next sign-in screen still greets a returning operator.
    expect(signedInBefore()).toBe(true);
  });

  it.each<{ name: string; end: (a: ReturnType<typeof useAuth>, refused: () => void) => Promise<unknown> }>([
    { name: "signing out", end: (a) => a.logout() },
    { name: "signing out everywhere", end: (a) => a.logoutAll() },
    { name: "a refused token refresh", end: async (_a, refused) => refused() },
  ])("$name ends the sign-in and empties the query cache", async ({ end }) => {
    const cache = new QueryClient();
    cache.setQueryData(["profile", "devices"], [{ deviceId: "first-operator-laptop" }]);
    let refused = () => {};
    const o = ops({
      fetchCurrentUser: async () => max,
      onSessionEnded: (fn) => {
        refused = fn;
        return () => {};
      },
      clearCache: () => cache.clear(),
    });
    const { result } = renderHook(() => useAuth(), {
      wrapper: ({ children }) => <AuthProvider ops={o}>{children}</AuthProvider>,
    });
    await waitFor(() => expect(result.current.user).toEqual(max));
    await act(() => end(result.current, () => refused()));
    expect(result.current.user).toBeNull();
    expect(cache.getQueryCache().getAll()).toEqual([]);
  });

  it("the service unreachable at start is told apart, and a later check signs in", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    installFakeMokrel({ device_id: () => "ab".repeat(32) });
    let up = false;
    vi.stubGlobal("fetch", async () => {
      if (!up) throw new TypeError("Load failed");
      return new Response(JSON.stringify({ user: max }), { status: 200 });
    });
    const o = ops({
      fetchCurrentUser: async () => (await apiJson<{ user: User }>("/auth/me", { skipAuth: true })).user,
    });
    const { result } = renderHook(() => useAuth(), {
      wrapper: ({ children }) => <AuthProvider ops={o}>{children}</AuthProvider>,
    });
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current).toMatchObject({ user: null, unreachable: true });
    await expect(act(() => result.current.refresh())).rejects.toThrow("Load failed");
    expect(result.current.unreachable).toBe(true);
    up = true;
    await act(() => result.current.refresh());
    expect(result.current).toMatchObject({ user: max, unreachable: false });
    vi.unstubAllGlobals();
  });

  it("tells the screens where the first check kept an unreadable auth.json", async () => {
    const o = ops({ keptAside: () => "/data/auth.json.unreadable-1" });
    const { result } = renderHook(() => useAuth(), {
      wrapper: ({ children }) => <AuthProvider ops={o}>{children}</AuthProvider>,
    });
    expect(result.current.authFileKeptAside).toBeNull();
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current).toMatchObject({ user: null, authFileKeptAside: "/data/auth.json.unreadable-1" });
  });

  it.each<{ name: string; me: AuthOps["fetchCurrentUser"]; remembered: boolean }>([
    { name: "a stored sign-in that the service accepts", me: async () => max, remembered: true },
    { name: "no stored sign-in", me: async () => null, remembered: false },
    {
      name: "the service unreachable",
      me: async () => Promise.reject(new TypeError("Failed to fetch")),
      remembered: false,
    },
  ])("the machine remembers a sign-in once there was one: $name", async ({ me, remembered }) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    localStorage.clear();
    render(
      <AuthProvider ops={ops({ fetchCurrentUser: me })}>
        <Probe />
      </AuthProvider>,
    );
    await waitFor(() => expect(screen.getByTestId("state").textContent).not.toBe("loading"));
    expect(signedInBefore()).toBe(remembered);
  });

  it("useAuth outside its provider says so", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useAuth())).toThrow("useAuth must be used inside <AuthProvider>");
  });
});
