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
  it.each(SCREENS)("$name, with a sidecar that accepts and never answers", async ({ ui, reads }) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    // Everything else the screens ask (the opening changes, the status) hangs as well.
    const hang: Record<string, SidecarHandler> = { "GET /status": never, "PUT /ao2/settings": never };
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

  it.each(SCREENS)("$name, with nothing listening", async ({ ui }) => {
    installFakeSidecar({});
    renderScreen(<ToastProvider>{ui}</ToastProvider>);
    expect((await screen.findByTestId("first-read-failure")).textContent).toBe("sidecar.down");
  });
});
