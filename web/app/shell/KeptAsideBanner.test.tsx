import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClientProvider } from "@tanstack/react-query";
import { makeQueryClient } from "../../core/query/queryClient";
import { initI18n, setLanguage } from "../../core/i18n";
import { keptAsideOf, sidecarStatusShape, type SidecarStatus } from "../../core/sidecar";
import { v } from "../../core/replyShape";
import { HEALTH_POLL_MS as KEPT_ASIDE_POLL_MS } from "../../core/sidecarHealth";
import { installFakeSidecar } from "../../test/fakeSidecar";
import { KeptAsideBanner } from "./KeptAsideBanner";
import { keptAsideKind } from "./shell.rules";

const status = (keptAside: unknown): SidecarStatus =>
  v.parse(sidecarStatusShape, { service: "tavrel", port: 9940, keptAside });
const SETTINGS = { file: "settings.json", aside: "settings.json.broken-2" };
const MAP = { file: "stats/0-de_mirage.json", aside: "stats/0-de_mirage.json.broken" };

beforeAll(async () => {
  await initI18n();
});
beforeEach(() => window.localStorage.clear());
afterEach(async () => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  await act(() => setLanguage("en"));
});

describe("what the sidecar kept aside", () => {
  it.each<{ name: string; list: unknown; want: unknown }>([
    { name: "both entries", list: [SETTINGS, MAP], want: [SETTINGS, MAP] },
    { name: "no member (an older sidecar)", list: undefined, want: [] },
    { name: "not a list", list: { file: "settings.json" }, want: [] },
    {
      name: "entries that are not two names are dropped",
      list: [null, "settings.json", { file: "settings.json" }, { file: 1, aside: "x" }, { file: "", aside: "x" }, MAP],
      want: [MAP],
    },
  ])("$name", ({ list, want }) => {
    expect(keptAsideOf(status(list))).toEqual(want);
  });

  it.each([
    ["settings.json", "settings"],
    ["cameras.json", "cameras"],
    ["replays.json", "replays"],
    ["stats/0-de_mirage.json", "map"],
    ["models/aware.json", "other"],
  ])("%s is said as %s", (file, kind) => expect(keptAsideKind(file)).toBe(kind));
});

describe("the kept-aside banner", () => {
  function serve(first: unknown) {
    let list = first;
    const fake = installFakeSidecar({ "GET /status": () => status(list) });
    return { fake, change: (next: unknown) => (list = next) };
  }
  const show = () =>
    render(
      <QueryClientProvider client={makeQueryClient()}>
        <KeptAsideBanner />
      </QueryClientProvider>,
    );

  it("says each file with the name it has now, in the operator's language", async () => {
    serve([SETTINGS, MAP]);
    show();
    const banner = await screen.findByTestId("sidecar-kept-aside");
    expect(banner).toHaveTextContent(
      "The sidecar could not read settings.json and kept it as settings.json.broken-2; it started with the defaults",
    );
    expect(banner).toHaveTextContent(
      "The sidecar could not read the stored map stats/0-de_mirage.json and kept it as stats/0-de_mirage.json.broken; that map is missing from the statistics.",
    );
    await act(() => setLanguage("de"));
    expect(banner).toHaveTextContent(
      "Der Sidecar konnte settings.json nicht lesen und hat die Datei als settings.json.broken-2 beiseitegelegt",
    );
    await act(() => setLanguage("ru"));
    expect(banner).toHaveTextContent(
      "Sidecar не смог прочитать settings.json и отложил его как settings.json.broken-2",
    );
  });

  it("shows nothing when the start kept nothing aside", async () => {
    const { fake } = serve([]);
    show();
    await waitFor(() => expect(fake.count("GET /status")).toBeGreaterThan(0));
    expect(screen.queryByTestId("sidecar-kept-aside")).toBeNull();
  });

  it("once dismissed stays away for that start, and a later start that keeps a file aside says it again", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { fake, change } = serve([SETTINGS]);
    const first = show();
    fireEvent.click(await screen.findByRole("button", { name: "Dismiss" }));
    expect(screen.queryByTestId("sidecar-kept-aside")).toBeNull();
    // The same start's status, polled again and read by a page shown anew, stays dismissed.
    const polls = fake.count("GET /status");
    await act(() => vi.advanceTimersByTimeAsync(KEPT_ASIDE_POLL_MS));
    await waitFor(() => expect(fake.count("GET /status")).toBeGreaterThan(polls));
    first.unmount();
    show();
    await waitFor(() => expect(fake.count("GET /status")).toBeGreaterThan(polls + 1));
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(screen.queryByTestId("sidecar-kept-aside")).toBeNull();
    // The sidecar started again and found settings.json broken again: a new name, said again.
    change([{ file: "settings.json", aside: "settings.json.broken-3" }]);
    await act(() => vi.advanceTimersByTimeAsync(KEPT_ASIDE_POLL_MS));
    expect(await screen.findByTestId("sidecar-kept-aside")).toHaveTextContent("settings.json.broken-3");
  });
});
