import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { MaskIcon, iconSvg } from "./MaskIcon";

// The address of an icon's picture, as the rule of its class gives it.
function pictureOf(name: string): Document {
  const rules = [...document.querySelectorAll<HTMLStyleElement>("style[data-mask-icons]")].map((s) => s.textContent);
  const rule = rules
    .join("\n")
    .match(new RegExp(`\\.mask-icon-${name}\\{[^}]*mask-image:url\\("data:image/svg\\+xml,([^"]*)"\\)`));
  expect(rule, `a rule for ${name}`).not.toBeNull();
  return new DOMParser().parseFromString(decodeURIComponent(rule![1]!), "image/svg+xml");
}

describe("icons drawn as masks", () => {
  it("draw lucide's own shapes with its strokes, from one rule per icon added once", () => {
    render(
      <>
        <MaskIcon name="pencil" size={13} />
        <MaskIcon name="trash" size={13} />
        <MaskIcon name="user" size={14} className="players-avatar-fallback" />
        <MaskIcon name="pencil" size={13} />
      </>,
    );
    expect(document.querySelectorAll("style[data-mask-icons]")).toHaveLength(1);
    const user = pictureOf("user");
    expect(user.querySelector("parsererror")).toBeNull();
    const svg = user.documentElement;
    expect([svg.getAttribute("viewBox"), svg.getAttribute("stroke-width"), svg.getAttribute("stroke-linecap")]).toEqual(
      ["0 0 24 24", "2", "round"],
    );
    // lucide's user: the shoulders' path and the head's circle.
    expect(svg.querySelector("circle")?.getAttribute("r")).toBe("4");
    expect(pictureOf("trash").querySelectorAll("path").length).toBeGreaterThanOrEqual(3);
    expect(pictureOf("pencil").querySelector("path")).not.toBeNull();

    const fallback = document.querySelector<HTMLElement>(".players-avatar-fallback")!;
    expect(fallback).toHaveAttribute("aria-hidden", "true");
    expect(fallback).toHaveClass("mask-icon", "mask-icon-user");
    expect([fallback.style.width, fallback.style.height]).toEqual(["14px", "14px"]);
  });

  it("escapes what an attribute holds, so the picture stays one valid document", () => {
    const doc = new DOMParser().parseFromString(
      iconSvg([["path", { d: 'M0 0"/><script/>', key: "k" }]]),
      "image/svg+xml",
    );
    expect(doc.querySelector("parsererror")).toBeNull();
    expect(doc.querySelector("script")).toBeNull();
    expect(doc.querySelector("path")?.getAttribute("d")).toBe('M0 0"/><script/>');
    expect(doc.querySelector("path")?.hasAttribute("key")).toBe(false);
  });
});
