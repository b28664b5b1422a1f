// @vitest-environment node
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { present } from "../../test/present";

// The bracket cards have a score stepper with the same class names and a layout of their own;
// every rule of this folder that names the editor's stepper is kept under the editor's class.
describe("stylesheet", () => {
  it("reaches the series-score stepper only inside the match editor", () => {
    const css = readFileSync(join(__dirname, "matches.css"), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");
    const selectors = [...css.matchAll(/([^{}]+)\{/g)].flatMap((m) =>
      present(m[1], "selector list")
        .split(",")
        .map((s) => s.trim()),
    );
    const stepper = selectors.filter((s) => s.includes("score-stepper"));
    expect(stepper.length).toBeGreaterThan(0);
    expect(stepper.filter((s) => !s.startsWith(".match-editor "))).toEqual([]);
  });
});
