// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createReplyGate, createThrottle } from "./latestReply";
import { at } from "../../test/present";

describe("reply gate", () => {
  // Each step: "r"/"w" sends a read or a change (named by its position), "a<i>" is the reply to step i arriving.
  it.each([
    { name: "a read after a change is taken", steps: ["w", "r", "a0", "a1"], taken: [0, 1] },
    {
      name: "a read sent before a change is dropped, even when it arrives first",
      steps: ["r", "w", "a0", "a1"],
      taken: [1],
    },
    { name: "of two changes only the newer reply counts", steps: ["w", "w", "a1", "a0"], taken: [1] },
    { name: "an older change arriving late is dropped", steps: ["w", "w", "a0", "a1"], taken: [1] },
    { name: "overlapping polls: the older reply arriving last is dropped", steps: ["r", "r", "a1", "a0"], taken: [1] },
    { name: "overlapping polls in order are both taken", steps: ["r", "r", "a0", "a1"], taken: [0, 1] },
  ])("$name", ({ steps, taken }) => {
    const gate = createReplyGate();
    const tickets: number[] = [];
    const got: number[] = [];
    steps.forEach((s) => {
      if (s === "r") tickets.push(gate.read());
      else if (s === "w") tickets.push(gate.write());
      else {
        const i = Number(s.slice(1));
        tickets.push(-1);
        if (gate.accept(at(tickets, i, "ticket"))) got.push(i);
      }
    });
    expect(got).toEqual(taken);
  });
});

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
