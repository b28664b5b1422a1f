// The page's own splash (index.html), painted before any script runs, and the app's splash that
// takes its place.
import { readFileSync } from "node:fs";
import path from "node:path";
import { render } from "@testing-library/react";
import { BOOT_FRAME_ID, Splash } from "./Splash";

const page = new DOMParser().parseFromString(
  readFileSync(path.resolve(__dirname, "../index.html"), "utf8"),
  "text/html",
);

/** The element tree as its class lists, depth first. */
function classTree(el: Element): string[] {
  return [el.className, ...[...el.children].flatMap(classTree)];
}

describe("the page's own splash", () => {
  const frame = page.getElementById(BOOT_FRAME_ID)!;

  it("is the app's full-window splash without its label, inside the app's root", () => {
    expect(frame.parentElement?.id).toBe("root");
    const { container } = render(<Splash label="Signing in" />);
    const app = classTree(container.firstElementChild!)
      .filter((c) => c !== "splash-label")
      .map((c) => c.replace(" splash-continued", ""));
    expect(classTree(frame)).toEqual(app);
  });

  it("shows no words, since no language is known before the script runs", () => {
    expect(frame.textContent?.trim()).toBe("");
    for (const img of frame.querySelectorAll("img")) expect(img.getAttribute("alt")).toBe("");
  });
});
