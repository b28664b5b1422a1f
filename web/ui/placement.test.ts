// @vitest-environment node
import { describe, expect, it } from "vitest";
import { placePopMenu, type AnchorRect, type PlacementOptions } from "./placement";

const rect = (left: number, top: number, width: number, height: number): AnchorRect => ({
  left,
  top,
  width,
  height,
  right: left + width,
  bottom: top + height,
});
const WIN = { width: 1000, height: 700 };

describe("PopMenu placement", () => {
  it.each<
    [string, AnchorRect, PlacementOptions, { width: number; height: number }, Partial<ReturnType<typeof placePopMenu>>]
  >([
    [
      "below, anchor width, capped by maxHeight",
      rect(100, 100, 200, 30),
      {},
      WIN,
      { top: 134, left: 100, width: 200, height: 320, up: false },
    ],
    ["below with room under 320: the room", rect(100, 400, 200, 30), {}, WIN, { top: 434, height: 262, up: false }],
    [
      "100 px above the bottom with 500 px above: upwards",
      rect(100, 500, 200, 100),
      {},
      { width: 1000, height: 700 },
      { up: true, height: 320, top: 500 - 320 - 4 },
    ],
    [
      "little room both ways: stays below if above is not larger",
      rect(100, 40, 200, 540),
      {},
      { width: 1000, height: 700 },
      { up: false, height: 112, top: 584 },
    ],
    ["height never under 80", rect(100, 650, 200, 30), { maxHeight: 50 }, WIN, { up: true, height: 80, top: 566 }],
    ["given width and minWidth", rect(100, 100, 40, 30), { width: 120, minWidth: 150 }, WIN, { width: 150 }],
    ["width at most the window less 16", rect(0, 100, 2000, 30), {}, WIN, { width: 984, left: 8 }],
    [
      "align right: ends at the anchor's right",
      rect(600, 100, 100, 30),
      { width: 180, align: "right" },
      WIN,
      { left: 520 },
    ],
    ["pushed in from the right edge", rect(900, 100, 100, 30), { width: 236 }, WIN, { left: 1000 - 8 - 236 }],
    ["never left of 8", rect(2, 100, 50, 30), { align: "right", width: 200 }, WIN, { left: 8 }],
    [
      "right side: 8 px right of the anchor",
      rect(100, 100, 120, 34),
      { side: "right", width: 236, maxHeight: 360 },
      WIN,
      { left: 228, top: 100, height: 360 },
    ],
    [
      "right side: moved up to keep 8 px from the bottom",
      rect(100, 600, 120, 34),
      { side: "right", width: 236, maxHeight: 360 },
      WIN,
      { top: 700 - 8 - 360 },
    ],
    [
      "right side: flips left of the anchor when it overflows",
      rect(800, 100, 120, 34),
      { side: "right", width: 236 },
      WIN,
      { left: 800 - 8 - 236 },
    ],
    [
      "right side: neither fits, hugs the right edge",
      rect(100, 100, 850, 34),
      { side: "right", width: 236 },
      WIN,
      { left: 1000 - 236 - 8 },
    ],
    [
      "right side: height at most the window less 16, at least 80",
      rect(10, 10, 50, 20),
      { side: "right", maxHeight: 900 },
      { width: 1000, height: 300 },
      { height: 284, top: 8 },
    ],
    [
      "right side: small window still 80 high",
      rect(10, 10, 50, 20),
      { side: "right" },
      { width: 1000, height: 60 },
      { height: 80, top: 8 },
    ],
  ])("%s", (_, anchor, opts, win, want) => {
    expect(placePopMenu(anchor, win, opts)).toMatchObject(want);
  });
});
