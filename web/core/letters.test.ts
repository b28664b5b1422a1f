import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { firstLetters } from "./letters";

const lone = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

describe("firstLetters", () => {
  it.each([
    ["Astralis", 3, "Ast"],
    ["🦊 Foxes", 1, "🦊"],
    ["𠀀𠀁𠀂𠀃", 3, "𠀀𠀁𠀂"],
    ["ab", 3, "ab"],
    ["", 3, ""],
  ])("%j, %i → %j", (text, n, want) => expect(firstLetters(text, n)).toBe(want));

  it("never leaves half of a pair of a well-formed text, and is a prefix of it", () => {
    fc.assert(
      fc.property(fc.string({ unit: "grapheme" }), fc.nat(6), (text, n) => {
        const got = firstLetters(text, n);
        expect(text.startsWith(got)).toBe(true);
        expect(lone.test(got)).toBe(false);
        expect(Array.from(got).length).toBe(Math.min(n, Array.from(text).length));
      }),
    );
  });
});
