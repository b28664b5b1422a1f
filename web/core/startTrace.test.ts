import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const alog = vi.fn();
vi.mock("./log", () => ({ alog: (tag: string, message: string) => alog(tag, message) }));

// The module keeps whether its line was written: a fresh copy for every case.
async function fresh() {
  vi.resetModules();
  return import("./startTrace");
}

describe("the first screen's start line", () => {
  let frames: Array<() => void>;
  beforeEach(() => {
    alog.mockReset();
    frames = [];
    vi.useFakeTimers();
    vi.stubGlobal("requestAnimationFrame", (cb: () => void) => frames.push(cb));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("is written in a task after the frame that paints the screen, once, with the steps up to then", async () => {
    const { firstScreenDrawn, startStep } = await fresh();
    startStep("render", 10);
    firstScreenDrawn("shell");
    firstScreenDrawn("shell");
    await vi.runAllTimersAsync();
    expect(alog).not.toHaveBeenCalled();
    expect(frames).toHaveLength(1);

    // A step that finishes while the frame is still to come belongs to the trace.
    startStep("check answered", 12);
    frames[0]!();
    expect(alog).not.toHaveBeenCalled();
    await vi.runAllTimersAsync();
    expect(alog).toHaveBeenCalledTimes(1);
    const [tag, line] = alog.mock.calls[0] as [string, string];
    expect(tag).toBe("start");
    expect(line).toMatch(
      /^shell first; page began \S+Z; render 10, committed \d+, check answered 12, frame \d+, shell \d+$/,
    );

    startStep("later", 99);
    firstScreenDrawn("sign-in");
    await vi.runAllTimersAsync();
    expect(frames).toHaveLength(1);
    expect(alog).toHaveBeenCalledTimes(1);
  });

  it("without frames (a page that draws none) is written in a task", async () => {
    vi.stubGlobal("requestAnimationFrame", undefined);
    const { firstScreenDrawn } = await fresh();
    firstScreenDrawn("sign-in");
    expect(alog).not.toHaveBeenCalled();
    await vi.runAllTimersAsync();
    expect(alog).toHaveBeenCalledWith("start", expect.stringMatching(/^sign-in first; /));
  });
});
