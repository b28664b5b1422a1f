import { describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { Flag } from "./Flag";

const flag = (props: Parameters<typeof Flag>[0]) =>
  render(<Flag {...props} />).container.firstElementChild as HTMLElement;

describe("Flag sizes", () => {
  // A country's box is rounded to whole pixels; a region's badge is not.
  it.each([
    [18, "18px", "14px", "13.5"],
    [16, "16px", "12px", "12"],
    [14, "14px", "11px", "10.5"],
    [12, "12px", "9px", "9"],
  ])("size %i: box %s × %s, badge height %s", (size, w, h, badgeH) => {
    const box = flag({ code: "de", size });
    expect(box.style.width).toBe(w);
    expect(box.style.height).toBe(h);
    const badge = flag({ code: "world", size });
    expect(badge.getAttribute("width")).toBe(String(size));
    expect(badge.getAttribute("height")).toBe(badgeH);
  });
});

describe("Flag kinds", () => {
  it.each([
    { code: "world", badge: "#1e3a8a" },
    { code: "mideast", badge: "#6d28d9" },
    { code: "eu", box: "fi-eu" },
    { code: "ME", box: "fi-me" },
    { code: "br", box: "fi-br" },
  ])("$code", ({ code, badge, box }) => {
    const el = flag({ code });
    expect(el.getAttribute("aria-label")).toBe(code.toUpperCase());
    if (badge) {
      expect(el.tagName.toLowerCase()).toBe("svg");
      expect(el.querySelector("rect")?.getAttribute("fill")).toBe(badge);
    } else {
      expect(el.className).toBe(`mokrel-flag fi ${box} rounded`);
    }
  });

  it("square corners when not rounded", () => {
    expect(flag({ code: "de", rounded: false }).classList.contains("rounded")).toBe(false);
    expect(flag({ code: "asia", rounded: false }).querySelector("rect")?.getAttribute("rx")).toBe("0");
    expect(flag({ code: "asia" }).querySelector("rect")?.getAttribute("rx")).toBe("2");
  });
});
