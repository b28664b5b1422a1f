// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { focusManager, onlineManager } from "@tanstack/react-query";
import { makeQueryClient } from "./queryClient";

afterEach(() => {
  onlineManager.setOnline(true);
  vi.restoreAllMocks();
});

describe("query defaults", () => {
  it("a failing native command runs once: no automatic retry", async () => {
    const qc = makeQueryClient();
    const fn = vi.fn(async () => Promise.reject("cfg dir does not exist: /x"));
    await expect(qc.fetchQuery({ queryKey: ["cfg"], queryFn: fn })).rejects.toBe("cfg dir does not exist: /x");
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it("queries run while the web view believes it is offline", async () => {
    onlineManager.setOnline(false);
    const qc = makeQueryClient();
    await expect(qc.fetchQuery({ queryKey: ["port"], queryFn: async () => 9940 })).resolves.toBe(9940);
  });

  it("focusing the window refetches nothing", async () => {
    const qc = makeQueryClient();
    const fn = vi.fn(async () => 1);
    const unsub = qc.getQueryCache().subscribe(() => {});
    const { QueryObserver } = await import("@tanstack/react-query");
    const obs = new QueryObserver(qc, { queryKey: ["s"], queryFn: fn, staleTime: 0 });
    const stop = obs.subscribe(() => {});
    await vi.waitFor(() => expect(fn).toHaveBeenCalledTimes(1));
    focusManager.setFocused(false);
    focusManager.setFocused(true);
    await new Promise((r) => setTimeout(r, 10));
    expect(fn).toHaveBeenCalledTimes(1);
    stop();
    unsub();
  });
});
