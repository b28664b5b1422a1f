import { render, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ENTRANCE_LIMIT, entranceStyle, useFirstScreenful } from "./entrance";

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

describe("useFirstScreenful", () => {
  function Counts({ list, seen }: { list: number[]; seen: number[] }) {
    seen.push(useFirstScreenful(list).length);
    return null;
  }

  it.each([
    [
      "a long list: its first screenful, then a screenful more each time",
      130,
      [ENTRANCE_LIMIT, 2 * ENTRANCE_LIMIT, 130],
    ],
    ["a short list: all of it at once", 5, [5]],
  ])("%s", async (_, length, counts) => {
    const seen: number[] = [];
    const list = Array.from({ length }, (_, i) => i);
    render(<Counts list={list} seen={seen} />);
    await waitFor(() => expect(seen.at(-1)).toBe(length));
    expect([...new Set(seen)]).toEqual(counts);
  });
});
