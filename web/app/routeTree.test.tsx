import { render, screen } from "@testing-library/react";
import { createMemoryHistory, createRouter, RouterProvider } from "@tanstack/react-router";
import { describe, expect, it } from "vitest";
import { routeTree } from "./routeTree";
import { installFakeMokrel } from "../test/fake-mokrel";

describe("route tree", () => {
  it("loads the screen module of / and mounts its component", async () => {
    installFakeMokrel({ gsi_port: () => 9940 });
    const router = createRouter({ routeTree, history: createMemoryHistory({ initialEntries: ["/"] }) });
    await router.load();
    render(<RouterProvider router={router} />);
    expect(await screen.findByText("9940", {}, { timeout: 5000 })).toHaveAttribute("data-testid", "gsi-port");
  });
});
