// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createThrottle } from "./throttle";

describe("throttle", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sends the first change at once, then at most one per 150 ms with the members merged", () => {
    const t0 = Date.now();
    const sent: [number, object][] = [];
    const th = createThrottle<Record<string, number>>((p) => sent.push([Date.now() - t0, p]));
    const at = (ms: number, patch: Record<string, number>) => {
      vi.advanceTimersByTime(ms - (Date.now() - t0));
      th.push(patch);
    };
    at(0, { a: 1 });
    at(50, { a: 2 });
    at(100, { a: 3 });
    at(120, { b: 7 });
    expect(sent).toEqual([[0, { a: 1 }]]);
    expect(th.pending()).toEqual({ a: 3, b: 7 });
    at(200, { a: 4 });
    at(500, { a: 5 });
    vi.advanceTimersByTime(1000);
    expect(sent).toEqual([
      [0, { a: 1 }],
      [150, { a: 3, b: 7 }],
      [300, { a: 4 }],
      [500, { a: 5 }],
    ]);
    expect(th.pending()).toBeNull();
  });

  it("cancel drops what is pending", () => {
    const sent: object[] = [];
    const th = createThrottle<{ a: number }>((p) => sent.push(p));
    th.push({ a: 1 });
    th.push({ a: 2 });
    th.cancel();
    vi.advanceTimersByTime(1000);
    expect(sent).toEqual([{ a: 1 }]);
  });
});
