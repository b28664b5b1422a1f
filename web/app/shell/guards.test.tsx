import { Suspense, type ReactElement } from "react";
import { act, render, screen, waitFor } from "@testing-library/react";
import {
  createMemoryHistory,
  createRootRoute,
  createRouter,
  lazyRouteComponent,
  RouterProvider,
} from "@tanstack/react-router";
import { beforeAll, describe, expect, it } from "vitest";
import { AppGuard, AuthGuard } from "./guards";
import { AuthProvider } from "../../core/account/AuthProvider";
import type { User } from "../../core/account/account";
import { initI18n } from "../../core/i18n";
import { authOps } from "../../test/authOps";

const operator: User = { handle: "max_power", email: "max@example.org", role: "observer" };

const auth = (user: User | null) => authOps(operator, { fetchCurrentUser: async () => user });

beforeAll(() => initI18n());

describe("a guard whose frame is still loading when the first check answers", () => {
  it.each([
    {
      name: "signed out",
      user: null,
      guard: (frame: ReturnType<typeof lazyRouteComponent>) => <AuthGuard frame={frame} />,
      splash: "Loading",
    },
    {
      name: "signed in",
      user: operator,
      guard: (frame: ReturnType<typeof lazyRouteComponent>) => <AppGuard shell={frame} />,
      splash: "Signing in",
    },
  ])(
    "$name: keeps its splash up, never suspends, and draws the frame once it is in",
    async ({ user, guard, splash }) => {
      let arrive = () => {};
      const frame = lazyRouteComponent(
        () =>
          new Promise<{ component: () => ReactElement }>((resolve) => {
            arrive = () => resolve({ component: () => <h1>frame drawn</h1> });
          }),
        "component",
      );
      // The guard as the root's layout, as in the page's route tree.
      const root = createRootRoute({
        component: () => <Suspense fallback={<p>suspended</p>}>{guard(frame)}</Suspense>,
      });
      const router = createRouter({ routeTree: root, history: createMemoryHistory() });
      render(
        <AuthProvider ops={auth(user)}>
          <RouterProvider router={router} />
        </AuthProvider>,
      );
      // The first check has answered; the frame's module has not.
      await act(async () => {});
      expect(screen.getByRole("status", { name: splash })).toBeInTheDocument();
      expect(screen.queryByText("suspended")).toBeNull();
      await act(async () => arrive());
      await waitFor(() => expect(screen.getByRole("heading", { name: "frame drawn" })).toBeInTheDocument());
      expect(screen.queryByText("suspended")).toBeNull();
    },
  );
});
