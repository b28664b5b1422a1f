import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../../core/i18n";

const h = vi.hoisted(() => ({ path: "/", log: [] as string[] }));
vi.mock("@tanstack/react-router", () => ({
  useRouterState: ({ select }: { select: (s: { location: { pathname: string } }) => unknown }) =>
    select({ location: { pathname: h.path } }),
}));
vi.mock("../../core/log", () => ({ alog: (_area: string, line: string) => h.log.push(line) }));

beforeAll(() => initI18n());

// The banner reads the address once, as the page starts: each case starts a page of its own.
async function startPage(address: string) {
  window.history.replaceState(null, "", address);
  h.path = window.location.pathname;
  h.log = [];
  vi.resetModules();
  return (await import("./ReloadedBanner")).ReloadedBanner;
}

const said = () => screen.queryByTestId("page-reloaded");

describe("the banner of a page loaded again", () => {
  beforeEach(() => window.history.replaceState(null, "", "/"));

  it("is said on the screen it was loaded again on, and logged once", async () => {
    const Banner = await startPage("/tournaments?tab=list#reloaded=memory");
    expect(window.location.hash).toBe("");
    expect(window.location.search).toBe("?tab=list");
    render(<Banner />);
    expect(said()).toHaveTextContent("its web process ran out of memory");
    expect(h.log).toEqual(["loaded again on /tournaments after its web process ended (memory)"]);
  });

  it("goes once the operator leaves that screen, and stays gone on the way back", async () => {
    const Banner = await startPage("/tournaments#reloaded=crashed");
    const view = render(<Banner />);
    expect(said()).not.toBeNull();
    h.path = "/teams";
    view.rerender(<Banner />);
    expect(said()).toBeNull();
    h.path = "/tournaments";
    view.rerender(<Banner />);
    expect(said()).toBeNull();
    // Nor does the shell drawn anew (after signing in again) bring it back.
    view.unmount();
    render(<Banner />);
    expect(said()).toBeNull();
  });

  it("goes when dismissed", async () => {
    const Banner = await startPage("/teams#reloaded=crashed");
    render(<Banner />);
    act(() => fireEvent.click(screen.getByRole("button", { name: "Dismiss" })));
    expect(said()).toBeNull();
  });

  it("is not said on a page started as usual, or with another fragment", async () => {
    for (const address of ["/tournaments", "/tournaments#reloaded=later", "/tournaments#section"]) {
      const Banner = await startPage(address);
      const view = render(<Banner />);
      expect(said()).toBeNull();
      view.unmount();
    }
  });
});
