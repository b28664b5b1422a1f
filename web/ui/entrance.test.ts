import { describe, expect, it } from "vitest";
import { ENTRANCE_LIMIT, entranceStyle } from "./entrance";

describe("entranceStyle", () => {
  it.each([
    [0, { animationDelay: "0ms" }],
    [1, { animationDelay: "22ms" }],
    [20, { animationDelay: "440ms" }],
    [21, { animationDelay: "440ms" }],
    [ENTRANCE_LIMIT - 1, { animationDelay: "440ms" }],
    [ENTRANCE_LIMIT, { animation: "none" }],
    [500, { animation: "none" }],
  ])("position %i", (position, style) => {
    expect(entranceStyle(position)).toEqual(style);
  });
});
