import { act, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { renderScreen } from "../../test/renderScreen";
import { installFakeSidecar, never, type SidecarHandler } from "../../test/fakeSidecar";
import { SIDECAR_TIMEOUT_MS } from "../../core/sidecar";
import { ClassicPanel } from "../auto-observer/ClassicPanel";
import { Ao2Panel } from "../auto-observer/Ao2Panel";
import { CinematicsPage } from "../cinematics/CinematicsPage";
import { XrayPage } from "../xray/XrayPage";
import { ReplaysScreen } from "../replays/ReplaysScreen";
import { ToastProvider } from "../../ui/toast";

vi.mock("../../core/account/tokens", () => ({ readTokens: async () => null }));

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

// Each screen with the reads its first paint waits for.
const SCREENS: { name: string; ui: ReactElement; reads: string[] }[] = [
  { name: "the classic panel", ui: <ClassicPanel />, reads: ["GET /aware/settings", "GET /aware/status"] },
  { name: "the ao2 panel", ui: <Ao2Panel />, reads: ["GET /ao2/settings", "GET /ao2/status"] },
  { name: "cinematics", ui: <CinematicsPage />, reads: ["GET /cinematics/status"] },
  { name: "x-ray", ui: <XrayPage />, reads: ["GET /xray/settings"] },
  { name: "replays", ui: <ReplaysScreen />, reads: ["GET /replays/status"] },
];

describe("a screen whose first read fails says so instead of waiting on", () => {
  it.each(SCREENS)("$name, with a sidecar whose status answers and whose routes hang", async ({ ui, reads }) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    // Everything else the screens ask (the opening changes) hangs as well.
    const hang: Record<string, SidecarHandler> = { "PUT /ao2/settings": never };
    for (const r of reads) hang[r] = never;
    installFakeSidecar(hang);
    renderScreen(<ToastProvider>{ui}</ToastProvider>);
    await act(() => vi.advanceTimersByTimeAsync(SIDECAR_TIMEOUT_MS - 500));
    expect(screen.queryByTestId("first-read-failure")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByTestId("first-read-failure").textContent).toBe("The sidecar did not answer within 8 s.");
    // The next try hangs as well: the words stay while it waits.
    await act(() => vi.advanceTimersByTimeAsync(4000));
    expect(screen.getByTestId("first-read-failure").textContent).toBe("The sidecar did not answer within 8 s.");
  });
});

describe("a screen whose sidecar is not ours or does not answer keeps its frame, says it and sends nothing", () => {
  const CASES: { name: string; kind: string; routes: (reads: string[]) => Record<string, SidecarHandler> }[] = [
    {
      name: "another program answering {} everywhere",
      kind: "held",
      routes: (reads) => Object.fromEntries(["GET /status", ...reads].map((r) => [r, () => ({})])),
    },
    {
      name: "another program answering a list",
      kind: "held",
      routes: (reads) => Object.fromEntries(["GET /status", ...reads].map((r) => [r, () => []])),
    },
    {
      name: "a sidecar that accepts and never answers",
      kind: "hung",
      routes: (reads) => Object.fromEntries(["GET /status", ...reads].map((r) => [r, never])),
    },
    {
      name: "nothing listening",
      kind: "unknown",
      routes: () => ({ "GET /status": () => Promise.reject(new TypeError("Load failed")) }),
    },
  ];
  const each = SCREENS.flatMap((s) => CASES.map((c) => ({ ...s, ...c, label: `${s.name}, ${c.name}` })));
  it.each(each)("$label", async ({ ui, reads, routes, kind }) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const fake = installFakeSidecar(routes(reads));
    renderScreen(<ToastProvider>{ui}</ToastProvider>);
    await act(() => vi.advanceTimersByTimeAsync(4000));
    expect(screen.getByTestId("sidecar-notice").dataset.kind).toBe(kind);
    expect(screen.queryByTestId("first-read-failure")).toBeNull();
    expect(screen.getByRole("heading", { level: 1 })).toBeTruthy();
    for (const r of reads) expect(fake.count(r)).toBe(0);
  });
});
