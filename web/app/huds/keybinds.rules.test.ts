// @vitest-environment node
import { describe, expect, it } from "vitest";
import table from "./bind-names.json";
import layoutKeys from "./layout-keys.json";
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

  // The host's answer: the key each bind names now. Two names for one key clash; a bind on the
  // key of a hotkey of the program is pointed out; a bind the answer has not reached yet is told
  // apart by its text.
  it("binds are one key when the host says so, and the program's hotkeys are keys too", () => {
    const binds = [
      { action: "a", bind: "Ctrl+Alt+M" },
      { action: "b", bind: "Ctrl+Alt+KeyM" },
      { action: "c", bind: "Alt+KeyR" },
      { action: "d", bind: "Alt+F7" },
    ];
    const keys = {
      keyOf: (b: string) =>
        ({ "Ctrl+Alt+M": "ctrl+alt+#58", "Ctrl+Alt+KeyM": "ctrl+alt+#58", "Alt+KeyR": "alt+#27" })[b],
      hotkeys: [
        { bind: "Alt+R", key: "alt+#27" },
        { bind: "Alt+Shift+S", key: null },
      ],
    };
    const got = Object.fromEntries(
      [...bindWarnings(binds, keys)].map(([a, w]) => [
        a,
        w.map((x) =>
          x.kind === "duplicate"
            ? `duplicate:${x.others.join(",")}`
            : x.kind === "reserved"
              ? `reserved:${x.hotkey}`
              : x.kind,
        ),
      ]),
    );
    expect(got).toEqual({ a: ["duplicate:b"], b: ["duplicate:a"], c: ["reserved:Alt+R"] });
  });

  // Every key of the main block on each layout and group, with the keys the host answers for
  // them (host/src/key_places_test.cpp checks those answers on the same rows): the captured
  // bind of the key of Alt+R, and only that one, is pointed out as the program's; an author's
  // Latin letter for a key clashes with the captured place of that key.
  const groups = [...new Set(layoutKeys.map((r) => `${r.layout} ${r.group}`))];
  it.each(groups)("%s: clashes by key", (group) => {
    const rows = layoutKeys.filter((r) => `${r.layout} ${r.group}` === group && r.stored.startsWith("Alt+"));
    const hotkey = rows.find((r) => r.hotkey);
    expect(hotkey).toBeDefined();
    const keyOf = new Map<string, string>();
    const binds: { action: string; bind: string }[] = [];
    for (const r of rows) {
      keyOf.set(r.stored, `alt+${r.key}`);
      binds.push({ action: r.code, bind: r.stored });
      if (r.letter !== undefined) {
        keyOf.set(r.letter, `alt+${r.key}`);
        binds.push({ action: `${r.code} as ${r.letter}`, bind: r.letter });
      }
    }
    const warnings = bindWarnings(binds, {
      keyOf: (b) => keyOf.get(b),
      hotkeys: [{ bind: "Alt+R", key: `alt+${hotkey?.key}` }],
    });
    for (const r of rows) {
      const w = warnings.get(r.code) ?? [];
      expect(
        w.some((x) => x.kind === "reserved"),
        `${r.code} on Alt+R`,
      ).toBe(r.hotkey);
      const clash = w.find((x) => x.kind === "duplicate");
      expect(clash?.kind === "duplicate" ? clash.others : [], `${r.code} clashes`).toEqual(
        r.letter !== undefined ? [`${r.code} as ${r.letter}`] : [],
      );
    }
  });
});
