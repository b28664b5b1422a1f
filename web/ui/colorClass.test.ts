import { afterEach, describe, expect, it } from "vitest";
import { colorClass, resetColorClassesForTests } from "./colorClass";

const rules = () =>
  [...document.styleSheets].flatMap((s) => [...s.cssRules].map((r) => r.cssText)).filter((t) => t.includes("--c"));

describe("colorClass", () => {
  afterEach(() => resetColorClassesForTests());

  it("gives one class per colour, its rule written once", () => {
    const a = colorClass("#10B981");
    expect(a).not.toBe("");
    expect(colorClass("#10B981")).toBe(a);
    expect(colorClass("#ef4444")).not.toBe(a);
    expect(rules()).toHaveLength(2);
    expect(rules()[0]).toContain("#10B981");
  });

  it("keeps the colour of one property apart from the same colour of another", () => {
    const c = colorClass("#10B981");
    const team = colorClass("#10B981", "--team");
    expect(team).not.toBe(c);
    expect(colorClass("#10B981", "--team")).toBe(team);
    const all = [...document.styleSheets].flatMap((s) => [...s.cssRules].map((r) => r.cssText.replace(/\s/g, "")));
    expect(all).toContain(`.${team}.${team}{--team:#10B981;}`);
    expect(colorClass("#10B981", "color;x")).toBe("");
  });

  it.each([
    ["empty", ""],
    ["missing", null],
    ["a rule's end", "#fff}body{display:none"],
    ["a declaration's end", "#fff;color:red"],
    ["a comment", "#fff/**/"],
    ["markup", "</style>"],
    ["not a colour", "not-a-colour"],
  ])("gives no class for %s, and writes nothing", (_, text) => {
    expect(colorClass(text)).toBe("");
    expect(rules()).toHaveLength(0);
  });
});
