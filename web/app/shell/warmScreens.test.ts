// @vitest-environment node
import { describe, expect, it } from "vitest";
import { warmScreens, type Idle } from "./warmScreens";
import type { ScreenModule } from "../screens";

// Idle moments the test hands out one at a time.
function idleQueue() {
  const queue: (() => void)[] = [];
  const idle: Idle = (fn) => {
    queue.push(fn);
    return () => {
      const i = queue.indexOf(fn);
      if (i >= 0) queue.splice(i, 1);
    };
  };
  // Runs the next idle moment and lets the promises it started settle.
  const next = async () => {
    queue.shift()!();
    await new Promise((r) => setTimeout(r, 0));
  };
  return { queue, idle, next };
}

function modules(log: string[], broken: Record<string, "load" | "warm"> = {}) {
  return (name: string) => {
    return async (): Promise<ScreenModule> => {
      log.push(`load ${name}`);
      if (broken[name] === "load") throw new Error("chunk failed");
      return {
        component: () => null,
        warm: name.startsWith("cold")
          ? undefined
          : async () => {
              log.push(`warm ${name}`);
              if (broken[name] === "warm") throw new Error("select failed");
            },
      };
    };
  };
}

describe("warmScreens", () => {
  it("fetches every screen at the first idle moment, then warms those that say how, one per idle moment, in order", async () => {
    const log: string[] = [];
    const q = idleQueue();
    warmScreens(["a", "cold", "b"], modules(log), q.idle);
    expect(log).toEqual([]);
    await q.next();
    expect(log).toEqual(["load a", "load cold", "load b"]);
    await q.next();
    expect(log.slice(3)).toEqual(["warm a"]);
    await q.next();
    expect(log.slice(3)).toEqual(["warm a", "warm b"]);
    expect(q.queue).toEqual([]);
  });

  it("a screen that fails to load or to warm leaves the others to warm", async () => {
    const log: string[] = [];
    const q = idleQueue();
    warmScreens(["a", "b", "c"], modules(log, { a: "load", b: "warm" }), q.idle);
    while (q.queue.length) await q.next();
    expect(log).toEqual(["load a", "load b", "load c", "warm b", "warm c"]);
  });

  it("stopped, it starts nothing more", async () => {
    const log: string[] = [];
    const early = idleQueue();
    warmScreens(["a"], modules(log), early.idle)();
    expect(early.queue).toEqual([]);

    const q = idleQueue();
    const stop = warmScreens(["a", "b"], modules(log), q.idle);
    await q.next();
    await q.next();
    stop();
    expect(q.queue).toEqual([]);
    expect(log).toEqual(["load a", "load b", "warm a"]);
  });
});
