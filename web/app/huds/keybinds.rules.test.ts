// @vitest-environment node
import { describe, expect, it } from "vitest";
import table from "./bind-names.json";
import { bindWarnings, parseBind } from "./keybinds.rules";

describe("parseBind", () => {
  // The same table runs through the native parser (host/src/shortcut_parse_test.cpp), so the
  // editor refuses exactly what the shortcut facility would refuse.
  it.each(table.map((r) => [r.bind, r.accepted] as const))("%j accepted: %s", (bind, accepted) =>
    expect(parseBind(bind) !== null).toBe(accepted),
  );

  it.each([
    ["ctrl + Shift + h", { ctrl: true, shift: true, alt: false, super: false, key: "h" }],
    ["Win+F5", { ctrl: false, shift: false, alt: false, super: true, key: "F5" }],
    ["Alt+KeyQ", { ctrl: false, shift: false, alt: true, super: false, key: "KeyQ" }],
    ["Ctrl+NumpadAdd", { ctrl: true, shift: false, alt: false, super: false, key: "KP_Add" }],
  ])("%s", (bind, want) => expect(parseBind(bind)).toEqual(want));
});

describe("bindWarnings", () => {
  const kinds = (binds: { action: string; bind: string }[]) =>
    Object.fromEntries(
      [...bindWarnings(binds)].map(([a, w]) => [
        a,
        w.map((x) => (x.kind === "duplicate" ? `duplicate:${x.others.join(",")}` : x.kind)),
      ]),
    );

  it.each([
    [
      "distinct binds with modifiers",
      [
        { action: "a", bind: "Ctrl+1" },
        { action: "b", bind: "Alt+1" },
      ],
      {},
    ],
    [
      "a bare key and a Shift'ed key",
      [
        { action: "a", bind: "Z" },
        { action: "b", bind: "Shift+F5" },
        { action: "c", bind: "Space" },
      ],
      { a: ["noModifier"], b: ["noModifier"], c: ["noModifier"] },
    ],
    [
      "the same combination spelt two ways",
      [
        { action: "a", bind: "ctrl+shift+h" },
        { action: "b", bind: "Shift+Control+H" },
        { action: "c", bind: "Ctrl+H" },
      ],
      { a: ["duplicate:b"], b: ["duplicate:a"] },
    ],
    [
      "three actions on one key",
      [
        { action: "a", bind: "ALT+Q" },
        { action: "b", bind: "Alt+Q" },
        { action: "c", bind: "alt+q" },
      ],
      { a: ["duplicate:b,c"], b: ["duplicate:a,c"], c: ["duplicate:a,b"] },
    ],
    [
      "a refused bind clashes with nothing",
      [
        { action: "a", bind: "Ctrl+[" },
        { action: "b", bind: "Ctrl+[" },
      ],
      { a: ["refused"], b: ["refused"] },
    ],
    [
      "a bare duplicate gets both",
      [
        { action: "a", bind: "F5" },
        { action: "b", bind: "f5" },
      ],
      { a: ["noModifier", "duplicate:b"], b: ["noModifier", "duplicate:a"] },
    ],
  ])("%s", (_name, binds, want) => expect(kinds(binds)).toEqual(want));
});
