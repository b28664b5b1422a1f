import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeMokrel } from "../test/fake-mokrel";
import { at } from "../test/present";
import { createErrorReporter, installErrorHook, uncaughtMessage } from "./errorHook";
import { errStr } from "./errors";

afterEach(() => vi.restoreAllMocks());

describe("error report de-duplication", () => {
  const long = "x".repeat(120);
  it.each<{ name: string; reports: [number, string, string][]; want: string[] }>([
    {
      name: "the same error 100 times within a minute writes once",
      reports: Array.from(
        { length: 100 },
        (_, i) => [i * 500, "uncaught", "boom @ a.js:1"] as [number, string, string],
      ),
      want: ["uncaught|boom @ a.js:1"],
    },
    {
      name: "after 60 s it writes again, measured from the last write",
      reports: [
        [0, "uncaught", "boom"],
        [59_999, "uncaught", "boom"],
        [60_000, "uncaught", "boom"],
        [100_000, "uncaught", "boom"],
        [120_000, "uncaught", "boom"],
      ],
      want: ["uncaught|boom", "uncaught|boom", "uncaught|boom"],
    },
    {
      name: "messages differing only after 120 characters count as one",
      reports: [
        [0, "uncaught", `${long}A`],
        [1, "uncaught", `${long}B`],
      ],
      want: [`uncaught|${long}A`],
    },
    {
      name: "a different 120th character or kind is another report",
      reports: [
        [0, "uncaught", `${"x".repeat(119)}A`],
        [1, "uncaught", `${"x".repeat(119)}B`],
        [2, "unhandledrejection", `${"x".repeat(119)}B`],
      ],
      want: [`uncaught|${"x".repeat(119)}A`, `uncaught|${"x".repeat(119)}B`, `unhandledrejection|${"x".repeat(119)}B`],
    },
  ])("$name", ({ reports, want }) => {
    let now = 0;
    const written: string[] = [];
    const report = createErrorReporter(
      (k, m) => written.push(`${k}|${m}`),
      () => now,
    );
    for (const [t, kind, msg] of reports) {
      now = t;
      report(kind, msg);
    }
    expect(written).toEqual(want);
  });
});

describe("report messages", () => {
  it.each([
    [
      { message: "Uncaught Error: x", filename: "app://localhost/assets/a.js", lineno: 12 },
      "Uncaught Error: x @ app://localhost/assets/a.js:12",
    ],
    [{ message: "Script error.", filename: "", lineno: 0 }, "Script error. @ ?:?"],
    [{ message: "", filename: "b.js", lineno: 2, error: Object.create(null) }, " @ b.js:2"],
  ])("uncaught %#", (ev, want) => expect(uncaughtMessage(ev)).toBe(want));

  it.each<[unknown, string]>([
    [new RangeError("too far"), "RangeError: too far"],
    ["plain reason", "plain reason"],
    [undefined, "undefined"],
    [Object.create(null), "{}"],
  ])("rejection %#", (reason, want) => expect(errStr(reason)).toBe(want));
});

describe("installErrorHook", () => {
  it("reports window errors and rejections and leaves the events alone", () => {
    const seen: [string, string][] = [];
    const stop = installErrorHook(window, (k, m) => (seen.push([k, m]), true));
    const err = new ErrorEvent("error", { message: "boom", filename: "f.js", lineno: 3, cancelable: true });
    window.dispatchEvent(err);
    const rej = new Event("unhandledrejection", { cancelable: true }) as PromiseRejectionEvent;
    Object.defineProperty(rej, "reason", { value: new Error("nope") });
    window.dispatchEvent(rej);
    stop();
    window.dispatchEvent(new ErrorEvent("error", { message: "after" }));
    expect(seen).toEqual([
      ["uncaught", "boom @ f.js:3"],
      ["unhandledrejection", "Error: nope"],
    ]);
    expect(err.defaultPrevented).toBe(false);
    expect(rej.defaultPrevented).toBe(false);
  });

  it("writes one app-log line with tag error per report", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    const fake = installFakeMokrel({ append_app_log: () => null });
    const stop = installErrorHook(window);
    for (let i = 0; i < 3; i++)
      window.dispatchEvent(new ErrorEvent("error", { message: "boom", filename: "f.js", lineno: 3 }));
    stop();
    await vi.waitFor(() => expect(fake.calls).toHaveLength(1));
    expect(at(fake.calls, 0, "bridge call").args?.line).toMatch(/Z \[error\] uncaught: boom @ f\.js:3$/);
  });
});
