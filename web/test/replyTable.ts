// The table every client's reply test runs: a route's reply in its right shape and as another
// program would answer (an empty object, a list, null, a member of the wrong type, an HTML
// page, a body cut short). Each answer must be a value or a coded failure, never an exception
// a screen would meet.
import { vi } from "vitest";
import { Failure } from "../core/codedFailure";

/** What a call gave: its value, or the code of its failure; anything else is a fault. */
export type Outcome = { value: unknown } | { code: string };

export async function outcomeOf(call: () => Promise<unknown>): Promise<Outcome> {
  try {
    return { value: await call() };
  } catch (e) {
    if (e instanceof Failure) return { code: e.code };
    throw new Error(`an uncoded failure reached the caller: ${String(e)}`, { cause: e });
  }
}

/** The bodies another program gives, after the right one (`right`, as sent). */
export function foreignBodies(right: string, wrongTyped: string): [string, string][] {
  return [
    ["an empty object", "{}"],
    ["a list", "[]"],
    ["null", "null"],
    ["a member of the wrong type", wrongTyped],
    ["an HTML page", "<!doctype html><html><body>It works!</body></html>"],
    ["a body cut short", right.slice(0, Math.max(1, Math.floor(right.length / 2)))],
  ];
}

/** Every fetch answered 200 with `body`. */
export function answerWith(body: string) {
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response(body, { status: 200, headers: { "Content-Type": "application/json" } })),
  );
}
