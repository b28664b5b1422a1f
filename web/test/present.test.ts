// @vitest-environment node
import { describe, expect, it } from "vitest";
import { at, present } from "./present";

describe("test guards", () => {
  it("return what is there and name what is missing", () => {
    expect(at([0, 1], 1)).toBe(1);
    expect(() => at(["a"], 2, "row")).toThrow("expected row 2, but there are 1");
    expect(present(0, "count")).toBe(0);
    expect(() => present(null, "the match")).toThrow("expected the match, got null");
  });
});
