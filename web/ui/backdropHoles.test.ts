// @vitest-environment node
import { describe, expect, it } from "vitest";
import { backdropClip } from "./backdropHoles";

describe("backdropClip", () => {
  const flag = { left: 1230, top: 40, width: 40, height: 32 };
  it.each([
    { what: "no marked control", holes: [], card: null, want: "" },
    {
      what: "the language switch beside a centred editor",
      holes: [flag],
      card: { left: 430, top: 120, width: 540, height: 600 },
      want: 'path(evenodd, "M0 0H1400V880H0Z M1230 40h40v32h-40Z")',
    },
    {
      what: "a hole under a wide editor's card stays covered",
      holes: [flag],
      card: { left: 200, top: 32, width: 1100, height: 816 },
      want: "",
    },
    { what: "a hidden control (no size)", holes: [{ left: 0, top: 0, width: 0, height: 0 }], card: null, want: "" },
    {
      what: "fractions rounded",
      holes: [{ left: 10.123, top: 5.5, width: 20.004, height: 8 }],
      card: null,
      want: 'path(evenodd, "M0 0H1400V880H0Z M10.12 5.5h20v8h-20Z")',
    },
  ])("$what", ({ holes, card, want }) => {
    expect(backdropClip(1400, 880, holes, card)).toBe(want);
  });
});
