// @vitest-environment node
import { describe, expect, it } from "vitest";
import { normaliseColor, typedColor } from "./color";

describe("colour normalisation", () => {
  it.each([
    ["", "#000000"],
    ["c026d3", "#C026D3"],
    ["#c026d3", "#C026D3"],
    ["#ABCDEF", "#ABCDEF"],
    ["red", "#RED"],
  ])("%j → %s", (c, want) => expect(normaliseColor(c)).toBe(want));

  it.each<[string, string | null]>([
    ["abcde", null],
    ["#abcde", null],
    ["abcdef", "#ABCDEF"],
    ["#0ea5e9", "#0EA5E9"],
    ["abcdeg", null],
    ["##abcdef", null],
    ["abcdef0", null],
  ])("typed %j applies %s", (t, want) => expect(typedColor(t)).toBe(want));
});
