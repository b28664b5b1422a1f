// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BATCH_DELAY_MS, createAnalytics, detectOs, type AnalyticsDeps, type UsageEvent } from "./analytics";
import { at } from "../test/present";

function world(setting: Promise<unknown> | unknown = true) {
  const sent: { context: unknown; events: UsageEvent[] }[] = [];
  const unload: (() => void)[] = [];
  let clock = 1000;
  const deps: AnalyticsDeps = {
    readSetting: () => (setting instanceof Promise ? setting : Promise.resolve(setting)),
    send: async (body) => void sent.push(body),
    appVersion: async () => "1.2.3",
    deviceId: async () => "ab".repeat(32),
    userAgent: () => "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15",
    now: () => clock++,
    onBeforeUnload: (h) => void unload.push(h),
  };
  return { a: createAnalytics(deps), sent, unload, deps };
}

const names = (batch: { events: UsageEvent[] }) => batch.events.map((e) => e.name);
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("batching", () => {
  it("the 20th event sends at once; the 21st waits for the pending timer", async () => {
    const { a, sent } = world();
    await a.initAnalytics(); // queues app_open and starts the timer
    for (let i = 2; i <= 20; i++) a.trackEvent(`e${i}`);
    await settle();
    expect(sent).toHaveLength(1);
    expect(names(at(sent, 0, "batch"))).toEqual(["app_open", ...Array.from({ length: 19 }, (_, i) => `e${i + 2}`)]);

    a.trackEvent("e21");
    await settle();
    expect(sent).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(BATCH_DELAY_MS);
    expect(sent).toHaveLength(2);
    expect(names(at(sent, 1, "batch"))).toEqual(["e21"]);
  });

  it("a lone event goes out after 8 s, with the context and without empty props", async () => {
    const { a, sent } = world();
    await a.initAnalytics();
    a.trackEvent("hud_open", { slug: "vanta" });
    await vi.advanceTimersByTimeAsync(BATCH_DELAY_MS - 1);
    expect(sent).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toHaveLength(1);
    const batch = at(sent, 0, "batch");
    expect(batch.context).toEqual({ appVersion: "1.2.3", os: "linux", deviceId: "ab".repeat(32) });
    const open = at(batch.events, 0, "event");
    expect(open).toEqual({ name: "app_open", ts: expect.any(Number) });
    expect(Object.keys(open)).toEqual(["name", "ts"]);
    expect(at(batch.events, 1, "event")).toMatchObject({ name: "hud_open", props: { slug: "vanta" } });
  });

  it("a failing send drops the batch and does not retry", async () => {
    const { a, deps, sent } = world();
    deps.send = vi.fn().mockRejectedValue(new Error("offline"));
    await a.initAnalytics();
    await vi.advanceTimersByTimeAsync(BATCH_DELAY_MS);
    expect(deps.send).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(BATCH_DELAY_MS * 3);
    expect(deps.send).toHaveBeenCalledTimes(1);
    expect(sent).toHaveLength(0);
  });
});

describe("the privacy setting", () => {
  it.each<[string, unknown, boolean]>([
    ["false turns sending off", false, false],
    ["true keeps it on", true, true],
    ["an absent key keeps it on", undefined, true],
    ["a non-boolean keeps it on", "no", true],
  ])("%s", async (_, stored, sends) => {
    const { a, sent, unload } = world(stored);
    await a.initAnalytics();
    for (let i = 0; i < 25; i++) a.trackEvent("x");
    await vi.advanceTimersByTimeAsync(BATCH_DELAY_MS * 2);
    expect(sent.length > 0).toBe(sends);
    expect(unload.length).toBe(sends ? 1 : 0);
  });

  it("an unreadable setting counts as on", async () => {
    const { a, sent } = world(Promise.reject(new Error("store")));
    await a.initAnalytics();
    await vi.advanceTimersByTimeAsync(BATCH_DELAY_MS);
    expect(sent.map(names)).toEqual([["app_open"]]);
  });

  it("events queued while the setting is read wait for it, then go with the first batch", async () => {
    let resolve!: (v: unknown) => void;
    const { a, sent } = world(new Promise((r) => (resolve = r)));
    const init = a.initAnalytics();
    for (let i = 0; i < 22; i++) a.trackEvent(`early${i}`);
    await vi.advanceTimersByTimeAsync(BATCH_DELAY_MS * 2);
    expect(sent).toHaveLength(0);
    resolve(true);
    await init;
    await settle();
    expect(sent).toHaveLength(1);
    expect(at(sent, 0, "batch").events).toHaveLength(22);
    await vi.advanceTimersByTimeAsync(BATCH_DELAY_MS);
    expect(sent.map(names)[1]).toEqual(["app_open"]);
  });

  it("events queued while the setting is read are never sent when it turns out off", async () => {
    let resolve!: (v: unknown) => void;
    const { a, sent } = world(new Promise((r) => (resolve = r)));
    const init = a.initAnalytics();
    for (let i = 0; i < 22; i++) a.trackEvent(`early${i}`);
    resolve(false);
    await init;
    await vi.advanceTimersByTimeAsync(BATCH_DELAY_MS * 3);
    a.trackEvent("late");
    await vi.advanceTimersByTimeAsync(BATCH_DELAY_MS * 3);
    expect(sent).toHaveLength(0);
  });

  it("switching off drops the queue; switching on later sends again but adds no unload handler", async () => {
    const { a, sent, unload } = world(false);
    await a.initAnalytics();
    a.setAnalyticsEnabled(true);
    a.trackEvent("after");
    await vi.advanceTimersByTimeAsync(BATCH_DELAY_MS);
    expect(sent.map(names)).toEqual([["after"]]);
    expect(unload).toHaveLength(0);

    a.trackEvent("dropped");
    a.setAnalyticsEnabled(false);
    await vi.advanceTimersByTimeAsync(BATCH_DELAY_MS);
    expect(sent).toHaveLength(1);
  });

  it("the unload handler sends what is queued", async () => {
    const { a, sent, unload } = world(true);
    await a.initAnalytics();
    a.trackEvent("last");
    at(unload, 0, "unload handler")();
    await settle();
    expect(sent.map(names)).toEqual([["app_open", "last"]]);
  });
});

describe("detectOs", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_1)", "macos"],
    ["something MAC OS X", "macos"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "linux"],
    ["Mozilla/5.0 (x11; FreeBSD)", "linux"],
    ["curl/8.0", "unknown"],
  ])("%s → %s", (ua, os) => expect(detectOs(ua)).toBe(os));
});
