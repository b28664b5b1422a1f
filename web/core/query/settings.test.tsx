import { act, renderHook, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { settingsChanged, useSetSetting, useSettings } from "./settings";
import { queryClient } from "./queryClient";
import { setSetting } from "../settings";
import { installFakeMokrel } from "../../test/fake-mokrel";
import { storeHandlers } from "../../test/storeFake";

function settingsFile(initial: Record<string, unknown> = {}) {
  const file: Record<string, unknown> = { ...initial };
  const saved: Record<string, unknown>[] = [];
  installFakeMokrel({
    ...storeHandlers(file, (f) => void saved.push({ ...f })),
  });
  return { file, saved };
}

const wrapper = ({ children }: { children: ReactNode }) => (
  <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>
);

describe("settings hooks", () => {
  it("a write through the hook is saved and read back by every reader", async () => {
    const { saved } = settingsFile({ gsiPort: 3000 });
    const { result } = renderHook(() => ({ s: useSettings(), set: useSetSetting() }), { wrapper });
    await waitFor(() => expect(result.current.s.data?.gsiPort).toBe(3000));
    await act(() => result.current.set.mutateAsync({ key: "gsiPort", value: 4000 }));
    expect(saved.at(-1)).toMatchObject({ gsiPort: 4000 });
    await waitFor(() => expect(result.current.s.data?.gsiPort).toBe(4000));
  });

  it("a writer outside React (the hotkey) reaches a mounted reader", async () => {
    settingsFile({ activeMatchSwapSides: false });
    const { result } = renderHook(() => useSettings(), { wrapper });
    await waitFor(() => expect(result.current.data?.activeMatchSwapSides).toBe(false));
    await setSetting("activeMatchSwapSides", true);
    await act(() => settingsChanged());
    await waitFor(() => expect(result.current.data?.activeMatchSwapSides).toBe(true));
  });
});
