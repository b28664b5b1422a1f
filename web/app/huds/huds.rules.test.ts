// @vitest-environment node
import layoutKeys from "./layout-keys.json";
import { describe, expect, it } from "vitest";
import type { Hud } from "../../core/db/huds";
import {
  chooseDroppedFile,
  filterHuds,
  formatSize,
  keepsCapturing,
  capturedBind,
  failedBindsShown,
  keyComboFromEvent,
  logoFilter,
  mediaExt,
  mediaUrl,
  type DropChoice,
  type KeyLike,
} from "./huds.rules";
import type { DroppedFile } from "../../core/droppedFile";
import { Failure } from "../../core/failures";
import { parseBind } from "./keybinds.rules";

const hud = (over: Partial<Hud>): Hud => ({
  id: "1",
  slug: "s",
  name: "N",
  version: "",
  author: "",
  description: "",
  primaryColor: "#c026d3",
  entry: "index.html",
  tags: [],
  size: 0,
  installedAt: 1,
  updatedAt: 1,
  ...over,
});

describe("library rules", () => {
  const units = { en: { b: "B", kb: "KB", mb: "MB" }, ru: { b: "Б", kb: "КБ", mb: "МБ" } } as const;
  it.each([
    [0, "en", "0 B"],
    [1023, "en", "1023 B"],
    [1024, "en", "1.0 KB"],
    [1536, "en", "1.5 KB"],
    [1_048_575, "en", "1024.0 KB"],
    [1_048_576, "en", "1.0 MB"],
    [104_857_600, "en", "100.0 MB"],
    [408, "ru", "408 Б"],
    [1536, "ru", "1,5 КБ"],
    [5_976_883, "ru", "5,7 МБ"],
  ] as const)("formatSize(%d) in %s = %s", (n, lang, want) =>
    expect(formatSize(n, lang, (u) => units[lang][u])).toBe(want),
  );

  it.each([
    ["#ffffff", "brightness(0)"],
    [" FFFF00 ", "brightness(0)"],
    ["#000000", "brightness(0) invert(1)"],
    ["#c026d3", "brightness(0) invert(1)"],
    ["#fff", "brightness(0) invert(1)"],
    ["not a colour", "brightness(0) invert(1)"],
  ])("logoFilter(%j)", (c, want) => expect(logoFilter(c)).toBe(want));

  it("search matches name, slug, author and tags in any case; blank shows all", () => {
    const list = [
      hud({ slug: "nova", name: "Nova" }),
      hud({ slug: "arc", name: "Arc", author: "Inkwell" }),
      hud({ slug: "zen", name: "Zen", tags: ["Minimal", "ESL"] }),
    ];
    const names = (q: string) => filterHuds(list, q).map((h) => h.slug);
    expect(names("  ")).toEqual(["nova", "arc", "zen"]);
    expect(names(" esl ")).toEqual(["zen"]);
    expect(names("INK")).toEqual(["arc"]);
    expect(names("ov")).toEqual(["nova"]);
    expect(names("none")).toEqual([]);
  });

  it("a drop installs a .zip in any case: by the host's path, else by its bytes within the cap", () => {
    const f = (name: string, size = 10) => {
      const file = new File(["x"], name);
      Object.defineProperty(file, "size", { value: size });
      return file;
    };
    const a = f("a.zip");
    const upper = f("HUD.ZIP");
    const edge = f("edge.zip", 104_857_600);
    const cases: [DroppedFile | null, DropChoice][] = [
      [{ file: a }, { file: a }],
      [{ file: upper }, { file: upper }],
      [{ file: edge }, { file: edge }],
      [
        { file: f("big.zip", 104_857_601) },
        {
          refused: "tooLarge",
          error: new Failure("hud.too_large", "zip too large: 104857601 bytes (max 104857600)", {
            max: "100",
          }),
        },
      ],
      [{ file: f("readme.txt") }, { refused: "onlyZip" }],
      // A path's size is the native import's to check.
      [{ path: "/home/op/Big Pack.ZIP", name: "Big Pack.ZIP" }, { path: "/home/op/Big Pack.ZIP" }],
      [{ path: "/home/op/zip", name: "zip" }, { refused: "onlyZip" }],
      [{ path: "/home/op/notes.zip.txt", name: "notes.zip.txt" }, { refused: "onlyZip" }],
      [null, { refused: "noFile" }],
    ];
    for (const [dropped, want] of cases) expect(chooseDroppedFile(dropped)).toEqual(want);
  });
});

describe("editor rules", () => {
  it.each([
    ["/hud/nova/_media/a.png", "http://127.0.0.1:9940/hud/nova/_media/a.png"],
    ["hud/nova/_media/a.png", "http://127.0.0.1:9940/hud/nova/_media/a.png"],
    ["https://cdn.example.org/x.png", "https://cdn.example.org/x.png"],
    ["HTTP://a.b/c", "HTTP://a.b/c"],
  ])("mediaUrl(%s)", (v, want) => expect(mediaUrl(v)).toBe(want));

  it.each([
    ["logo.PNG", "png"],
    ["a.b.webp", "webp"],
    ["noext", "png"],
  ])("mediaExt(%s) = %s", (n, want) => expect(mediaExt(n)).toBe(want));

  const press = (key: string, code: string, mods: Partial<KeyLike> & { altGr?: boolean } = {}): KeyLike => ({
    key,
    code,
    ctrlKey: false,
    shiftKey: false,
    altKey: false,
    metaKey: false,
    getModifierState: (k) => k === "AltGraph" && mods.altGr === true,
    ...mods,
  });

  // [the press, the bind stored (the key's place), the name shown (the layout's)]
  it.each([
    [press("k", "KeyK", { ctrlKey: true, shiftKey: true }), "Ctrl+Shift+KeyK", "Ctrl+Shift+K"],
    [
      press("K", "KeyK", { shiftKey: true, altKey: true, metaKey: true, ctrlKey: true }),
      "Ctrl+Shift+Alt+Meta+KeyK",
      "Ctrl+Shift+Alt+Meta+K",
    ],
    [press("!", "Digit1", { shiftKey: true }), "Shift+Digit1", "Shift+!"],
    [press(" ", "Space"), "Space", "Space"],
    [press("F5", "F5"), "F5", "F5"],
    [press("ArrowUp", "ArrowUp", { altKey: true }), "Alt+ArrowUp", "Alt+ArrowUp"],
    [press("_", "Minus", { shiftKey: true }), "Shift+Minus", "Shift+_"],
    // The keypad is named by its place, NumLock on or off: never the digit row's 5 or an arrow.
    [press("5", "Numpad5"), "Numpad5", "Numpad5"],
    [press("ArrowUp", "Numpad8", { ctrlKey: true, altKey: true }), "Ctrl+Alt+Numpad8", "Ctrl+Alt+Numpad8"],
    // A German Z sits where a US keyboard has Y: the key is that place, named Z. The AZERTY
    // 1/& key is its place, named &; with AltGr a key keeps its character (German AltGr+8 "[").
    [press("z", "KeyY"), "KeyY", "Z"],
    [press("y", "KeyZ", { ctrlKey: true }), "Ctrl+KeyZ", "Ctrl+Y"],
    [press("&", "Digit1", { altKey: true }), "Alt+Digit1", "Alt+&"],
    [press("[", "Digit8", { ctrlKey: true, altGr: true }), "Ctrl+[", "Ctrl+["],
    [press("ö", "Semicolon", { ctrlKey: true }), "Ctrl+Semicolon", "Ctrl+Ö"],
    [press("й", "KeyQ", { altKey: true }), "Alt+KeyQ", "Alt+Й"],
    [press("ą", "KeyA", { ctrlKey: true, altGr: true }), "Ctrl+Ą", "Ctrl+Ą"],
    [press("+", "NumpadAdd", { ctrlKey: true }), "Ctrl+NumpadAdd", "Ctrl+NumpadAdd"],
    [press("Dead", "BracketLeft", { ctrlKey: true }), "Ctrl+BracketLeft", "Ctrl+BracketLeft"],
    [press("ß", ""), "ß", "ß"],
    [press("ı", "KeyI", { ctrlKey: true }), "Ctrl+KeyI", "Ctrl+ı"],
    [press("i", "Quote", { ctrlKey: true }), "Ctrl+Quote", "Ctrl+I"],
    [press("Enter", "Enter", { ctrlKey: true }), "Ctrl+Enter", "Ctrl+Enter"],
  ])("capturedBind %#", (e, bind, label) => {
    expect(capturedBind(e)).toEqual({ bind, label });
    expect(keyComboFromEvent(e)).toBe(label);
  });

  it("a press made while the AltGr key is held keeps the layout's character, as WebKitGTK reports no AltGr", () => {
    expect(capturedBind(press("@", "KeyQ", { ctrlKey: true }), true)).toEqual({ bind: "Ctrl+@", label: "Ctrl+@" });
    expect(capturedBind(press("[", "Digit8", { altKey: true }), true)).toEqual({ bind: "Alt+[", label: "Alt+[" });
    expect(capturedBind(press("q", "KeyQ", { ctrlKey: true }), false)).toEqual({ bind: "Ctrl+KeyQ", label: "Ctrl+Q" });
  });

  // Every key of the main block on the real layouts (the host runs the same rows through its
  // choice of key, host/src/key_places_test.cpp): the bind stored is the key's place, which the
  // host grabs on the very key pressed, and the name shown is the layout's; every one is a bind
  // the shortcut facility takes, a letter of any script included.
  it.each(layoutKeys.map((r) => [r.layout, r.group, r.key, r] as const))(
    "%s group %i: %s is stored by its place and named as the layout names it",
    (_l, _g, _k, r) => {
      const mods = { ctrlKey: r.stored.startsWith("Ctrl+"), altKey: r.stored.includes("Alt+"), shiftKey: r.shift };
      expect(capturedBind(press(r.eventKey, r.code, mods))).toEqual({ bind: r.stored, label: r.label });
      expect(parseBind(r.stored)).not.toBeNull();
    },
  );

  it.each([
    ["Tab", true],
    ["Control", true],
    ["Shift", true],
    ["Alt", true],
    ["Meta", true],
    ["Super", true],
    ["Hyper", true],
    ["AltGraph", true],
    ["a", false],
    ["Escape", false],
  ])("keepsCapturing(%s) = %s", (key, want) => expect(keepsCapturing({ key })).toBe(want));
});

describe("failedBindsShown", () => {
  const labels = (n: number) => Array.from({ length: n }, (_, i) => ({ label: `Ctrl+F${i + 1}` }));
  it.each([
    [0, "", 0],
    [1, "Ctrl+F1", 0],
    [5, "Ctrl+F1, Ctrl+F2, Ctrl+F3, Ctrl+F4, Ctrl+F5", 0],
    [200, "Ctrl+F1, Ctrl+F2, Ctrl+F3, Ctrl+F4, Ctrl+F5", 195],
  ])("%i failures", (n, binds, more) => expect(failedBindsShown(labels(n))).toEqual({ binds, more }));
});
