import { afterEach, describe, expect, it, vi } from "vitest";
import { preloadFlags } from "./flagPictures";

describe("preloadFlags", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    document.head.querySelector("style[data-test]")?.remove();
  });

  it("fetches each country's picture once, at the address its flag rule gives, and none for regions", async () => {
    // The flag rules as the built style sheet gives them (tests load no CSS).
    const style = document.createElement("style");
    style.dataset.test = "";
    style.textContent = ["de", "fr", "eu"]
      .map((c) => `.fi-${c} { background-image: url("/assets/${c}-h.svg"); }`)
      .join("\n");
    document.head.append(style);
    const asked: string[] = [];
    vi.stubGlobal(
      "Image",
      class {
        set src(url: string) {
          asked.push(url);
        }
        decode() {
          return Promise.reject(new Error("not a picture"));
        }
      },
    );
    await expect(preloadFlags(["DE", "de", "fr", "EU", "world", "MIDEAST", "", "xx"])).resolves.toBeUndefined();
    expect(asked.sort()).toEqual(["/assets/de-h.svg", "/assets/eu-h.svg", "/assets/fr-h.svg"]);
    // The elements read for the addresses are gone again.
    expect(document.body.querySelector(".fi")).toBeNull();
  });
});
