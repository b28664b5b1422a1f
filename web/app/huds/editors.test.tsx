import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeMokrel, type FakeMokrel } from "../../test/fake-mokrel";
import { at } from "../../test/present";
import { LEAVE_WINDOW } from "../../test/leaveWindow";
import { ToastProvider } from "../../ui/toast";
import { HudColorsEditor } from "./HudColorsEditor";
import { HudConfigEditor } from "./HudConfigEditor";
import { HudKeybindsEditor } from "./HudKeybindsEditor";

let fake: FakeMokrel;
const writes = (cmd: string) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

const PANEL = [
  {
    name: "general",
    label: "General",
    inputs: [
      { name: "title", label: "Title", type: "text", default: "" },
      { name: "rounds", label: "Rounds", type: "number" },
      { name: "dark", label: "Dark", type: "toggle" },
    ],
  },
];

beforeEach(() => {
  vi.useFakeTimers();
  fake = installFakeMokrel({
    read_hud_panel: () => PANEL,
    read_hud_config: () => ({ general: { rounds: 12 } }),
    write_hud_config: () => null,
  });
});

afterEach(() => vi.useRealTimers());

const flush = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });

const mount = (el: React.ReactElement) => render(<ToastProvider>{el}</ToastProvider>);

describe("panel editor autosave", () => {
  it("three quick keystrokes write once, 450 ms after the last; status saving, saved, idle", async () => {
    mount(<HudConfigEditor slug="nova" name="Nova" onClose={() => {}} />);
    await flush();
    const field = screen.getByDisplayValue("");
    for (const text of ["a", "ab", "abc"]) {
      fireEvent.change(field, { target: { value: text } });
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    expect(screen.getByRole("status").textContent).toContain("config.saving");
    expect(writes("write_hud_config")).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(349));
    expect(writes("write_hud_config")).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(writes("write_hud_config")).toEqual([{ slug: "nova", config: { general: { rounds: 12, title: "abc" } } }]);
    expect(screen.getByRole("status").textContent).toContain("config.saved");
    await act(() => vi.advanceTimersByTimeAsync(1800));
    expect(screen.getByRole("status").textContent).toContain("config.autosaveHint");
  });

  it("closing 100 ms after a change still saves it, at once", async () => {
    const onClose = vi.fn();
    mount(<HudConfigEditor slug="nova" name="Nova" onClose={onClose} />);
    await flush();
    fireEvent.click(screen.getByRole("switch"));
    await act(() => vi.advanceTimersByTimeAsync(100));
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalled();
    expect(writes("write_hud_config")).toEqual([{ slug: "nova", config: { general: { rounds: 12, dark: true } } }]);
  });

  // The number field commits on blur; every close path leaves the field first.
  it.each([
    ["Escape", () => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" })],
    ["a press on the backdrop", () => fireEvent.mouseDown(document.querySelector(".editor-backdrop")!)],
    ["the header's close button", () => fireEvent.click(document.querySelector(".editor-close")!)],
    ["the footer's close button", () => fireEvent.click(document.querySelector(".editor-footer button")!)],
  ])("a number typed and closed by %s without leaving the field is saved", async (_how, close) => {
    const onClose = vi.fn();
    mount(<HudConfigEditor slug="nova" name="Nova" onClose={onClose} />);
    await flush();
    const num = screen.getByDisplayValue("12");
    num.focus();
    fireEvent.change(num, { target: { value: "24" } });
    close();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(writes("write_hud_config")).toEqual([{ slug: "nova", config: { general: { rounds: 24 } } }]);
  });

  // Leaving the program (Alt-Tab) does not blur the field in the web view.
  it.each(LEAVE_WINDOW)("a number typed and left by %s is saved", async (_how, leave) => {
    mount(<HudConfigEditor slug="nova" name="Nova" onClose={() => {}} />);
    await flush();
    const num = screen.getByDisplayValue("12");
    num.focus();
    fireEvent.change(num, { target: { value: "24" } });
    act(leave);
    await act(() => vi.advanceTimersByTimeAsync(450));
    expect(writes("write_hud_config")).toEqual([{ slug: "nova", config: { general: { rounds: 24 } } }]);
  });

  // The panel's own min and max hold what is typed; a number within them is stored as typed.
  it.each([
    ["45", 30],
    ["-3", 1],
    ["7.5", 7.5],
  ])("%s typed where the panel says 1 to 30 is stored as %s", async (typed, want) => {
    fake.on("read_hud_panel", () => [
      { name: "general", inputs: [{ name: "rounds", label: "Rounds", type: "number", min: 1, max: 30 }] },
    ]);
    mount(<HudConfigEditor slug="nova" name="Nova" onClose={() => {}} />);
    await flush();
    const num = screen.getByDisplayValue<HTMLInputElement>("12");
    fireEvent.change(num, { target: { value: typed } });
    fireEvent.blur(num);
    await act(() => vi.advanceTimersByTimeAsync(450));
    expect(writes("write_hud_config")).toEqual([{ slug: "nova", config: { general: { rounds: want } } }]);
    expect(num.value).toBe(String(want));
  });

  it("a failed save shows the error until the next change; a cleared number stores null", async () => {
    fake.on("write_hud_config", () => {
      throw new Error("disk full");
    });
    mount(<HudConfigEditor slug="nova" name="Nova" onClose={() => {}} />);
    await flush();
    const num = screen.getByDisplayValue("12");
    fireEvent.change(num, { target: { value: "" } });
    fireEvent.blur(num);
    await act(() => vi.advanceTimersByTimeAsync(450));
    expect(screen.getByRole("alert").textContent).toBe("Something went wrong. The details are in the app log.");
    expect(screen.getByRole("status").textContent).toContain("config.saveError");
    expect(writes("write_hud_config")[0]).toEqual({ slug: "nova", config: { general: { rounds: null } } });
    fireEvent.click(screen.getByRole("switch"));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a failed first read shows the error instead of loading forever", async () => {
    fake.on("read_hud_panel", () => {
      throw {
        error: "parse panel.json: duplicate field `x`",
        code: "json.duplicate_field",
        values: { file: "panel.json", field: "x" },
      };
    });
    mount(<HudConfigEditor slug="nova" name="Nova" onClose={() => {}} />);
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("panel.json names the field “x” twice.");
    expect(screen.queryByText("config.loading")).toBeNull();
  });
});

describe("keybinds editor", () => {
  it("captures Ctrl+Shift+K past a lone Ctrl, Space alone, Escape cancels; saving re-registers an open overlay", async () => {
    fake.on("read_hud_keybinds", () => [
      { action: "toggle", bind: "F6", label: "Toggle" },
      { action: "swap", bind: "F7" },
    ]);
    fake.on("read_hud_keybind_overrides", () => ({}));
    fake.on("write_hud_keybind_overrides", () => null);
    fake.on("is_hud_overlay_open", () => true);
    fake.on("register_hud_keybinds", () => null);
    const onClose = vi.fn();
    mount(<HudKeybindsEditor slug="nova" name="Nova" onClose={onClose} />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "F6" }));
    fireEvent.keyDown(window, { key: "Control", code: "ControlLeft", ctrlKey: true });
    expect(screen.getByText("keybinds.press")).toBeTruthy();
    fireEvent.keyDown(window, { key: "K", code: "KeyK", ctrlKey: true, shiftKey: true });
    expect(screen.getByRole("button", { name: "Ctrl+Shift+K" })).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "F7" }));
    fireEvent.keyDown(window, { key: "Escape", code: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "F7" }));
    fireEvent.keyDown(window, { key: " ", code: "Space" });

    fireEvent.click(screen.getByRole("button", { name: "keybinds.save" }));
    await flush();
    expect(writes("write_hud_keybind_overrides")).toEqual([
      { slug: "nova", overrides: { toggle: { bind: "Ctrl+Shift+KeyK", label: "Ctrl+Shift+K" }, swap: "Space" } },
    ]);
    expect(writes("register_hud_keybinds")).toEqual([{ slug: "nova", port: 9940 }]);
    fireEvent.keyDown(window, { key: "Escape", code: "Escape" });
    expect(onClose).toHaveBeenCalled();
  });

  // A bound combination would fire its action, and one another program grabs never arrives:
  // the program's shortcuts are paused while the editor waits, and a silent wait is said.
  it("a keybinds file that is no list is said with its file, not shown as a HUD without keybinds", async () => {
    fake.on("read_hud_keybinds", () => {
      throw {
        error: "keybinds: not a JSON array",
        code: "json.not_a_list",
        values: { file: "mokrel-keybinds.json" },
      };
    });
    fake.on("read_hud_keybind_overrides", () => ({}));
    mount(<HudKeybindsEditor slug="nova" name="Nova" onClose={() => {}} />);
    await flush();
    expect(screen.getByRole("alert").textContent).toBe(
      "mokrel-keybinds.json must hold a list ([ … ]); it holds something else.",
    );
    expect(screen.queryByText("keybinds.empty")).toBeNull();
    expect(screen.queryByText("keybinds.loading")).toBeNull();
  });

  it("pauses the program's shortcuts while it captures, and says when no key arrives", async () => {
    fake.on("read_hud_keybinds", () => [{ action: "toggle", bind: "F6" }]);
    fake.on("read_hud_keybind_overrides", () => ({}));
    fake.on("pause_shortcuts", () => null);
    mount(<HudKeybindsEditor slug="nova" name="Nova" onClose={() => {}} />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "F6" }));
    await flush();
    expect(writes("pause_shortcuts")).toEqual([{ paused: true }]);
    await act(() => vi.advanceTimersByTimeAsync(3999));
    expect(screen.queryByText("keybinds.noKeyArrived")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.getByText("keybinds.noKeyArrived")).toBeTruthy();
    fireEvent.keyDown(window, { key: "m", code: "KeyM", altKey: true });
    await flush();
    expect(screen.queryByText("keybinds.noKeyArrived")).toBeNull();
    expect(screen.getByRole("button", { name: "Alt+M" })).toBeTruthy();
    expect(writes("pause_shortcuts")).toEqual([{ paused: true }, { paused: false }]);
    // Leaving for another window ends a capture and resumes the shortcuts.
    fireEvent.click(screen.getByRole("button", { name: "Alt+M" }));
    await flush();
    act(() => void window.dispatchEvent(new Event("blur")));
    await flush();
    expect(screen.getByRole("button", { name: "Alt+M" })).toBeTruthy();
    expect(writes("pause_shortcuts").at(-1)).toEqual({ paused: false });
  });

  // What the library showed is on its row until Save registers again; then what that answered,
  // on the row whose bind it is.
  it("a bind that does not fire says why on its row, before and after Save", async () => {
    fake.on("read_hud_keybinds", () => [
      { action: "toggle", bind: "Alt+M" },
      { action: "swap", bind: "F7" },
    ]);
    fake.on("read_hud_keybind_overrides", () => ({}));
    fake.on("write_hud_keybind_overrides", () => null);
    fake.on("is_hud_overlay_open", () => true);
    fake.on("register_hud_keybinds", () => [
      { action: "swap", bind: "F7", reason: "held", error: "the key combination is held by another program" },
    ]);
    const failures = [{ action: "toggle", bind: "Alt+M", label: "Alt+M", reason: "noKey" as const, error: "no key" }];
    mount(<HudKeybindsEditor slug="nova" name="Nova" onClose={() => {}} failures={failures} />);
    await flush();
    const notes = (action: string) =>
      [...document.querySelectorAll(`tr[data-action="${action}"] .hud-bind-warning`)].map((n) => n.textContent);
    expect(notes("toggle")).toEqual(["keybinds.failed.noKey"]);
    expect(notes("swap")).toEqual(["keybinds.noModifier"]);

    fireEvent.click(screen.getByRole("button", { name: "keybinds.save" }));
    await flush();
    expect(notes("toggle")).toEqual([]);
    expect(notes("swap")).toEqual(["keybinds.failed.held", "keybinds.noModifier"]);
    expect(screen.getByText("keybinds.savedWithFailures")).toBeTruthy();
  });
});

describe("a package with members of the wrong kind", () => {
  it.each<{ name: string; input: Record<string, unknown>; shows: string }>([
    {
      name: "accept as one text",
      input: { name: "logo", label: "Logo", type: "image", accept: ".png" },
      shows: "Logo",
    },
    {
      name: "options as an object",
      input: { name: "side", label: "Side", type: "select", options: { ct: "CT" } },
      shows: "Side",
    },
    {
      name: "a label that is an object",
      input: { name: "title", label: { en: "Title" }, type: "text" },
      shows: "title",
    },
    {
      name: "an option label that is an object",
      input: { name: "side", label: "Side", type: "select", options: [{ value: "ct", label: { en: "CT" } }] },
      shows: "Side",
    },
    {
      name: "action values as a text",
      input: { name: "go", label: "Go", type: "action", values: "reset" },
      shows: "Go",
    },
  ])("the panel editor draws $name", async ({ input, shows }) => {
    fake.on("read_hud_panel", () => [
      {
        name: "general",
        label: { en: "General" },
        inputs: [input, { name: "rounds", label: "Rounds", type: "number" }],
      },
    ]);
    mount(<HudConfigEditor slug="nova" name="Nova" onClose={() => {}} />);
    await flush();
    expect(screen.getByText(shows)).toBeTruthy();
    expect(screen.getByText("Rounds")).toBeTruthy();
  });

  it.each<{ name: string; binds: unknown; overrides: unknown; shows: string[] }>([
    {
      name: "a label that is an object",
      binds: [{ action: "toggle", bind: "F6", label: { en: "Toggle" } }],
      overrides: {},
      shows: ["toggle", "F6"],
    },
    {
      name: "a bind that is a list",
      binds: [
        { action: "toggle", bind: ["F6"], label: "Toggle" },
        { action: "swap", bind: "F7" },
      ],
      overrides: {},
      shows: ["Toggle", "F7"],
    },
    {
      name: "a rebind that is an object",
      binds: [{ action: "toggle", bind: "F6" }],
      overrides: { toggle: { key: "K" } },
      shows: ["toggle", "F6"],
    },
    { name: "a file that is an object", binds: { toggle: "F6" }, overrides: [], shows: [] },
  ])("the keybinds editor draws $name", async ({ binds, overrides, shows }) => {
    fake.on("read_hud_keybinds", () => binds);
    fake.on("read_hud_keybind_overrides", () => overrides);
    mount(<HudKeybindsEditor slug="nova" name="Nova" onClose={() => {}} />);
    await flush();
    for (const text of shows) expect(screen.getAllByText(text).length).toBeGreaterThan(0);
    expect(screen.getByRole("button", { name: "keybinds.save" })).toBeTruthy();
  });
});

describe("keybinds editor warnings", () => {
  beforeEach(() => {
    fake.on("read_hud_keybinds", () => [
      { action: "toggle", bind: "Alt+1", label: "Toggle" },
      { action: "swap", bind: "Ctrl+Z", label: "Swap" },
    ]);
    fake.on("read_hud_keybind_overrides", () => ({}));
    fake.on("write_hud_keybind_overrides", () => null);
    fake.on("is_hud_overlay_open", () => false);
    // The host's keys on a German layout: Z is the key at the place of a US Y, and Alt+1 is on
    // the key of nothing of the program's.
    const GERMAN: Record<string, string> = {
      "Ctrl+Z": "ctrl+#29",
      "Ctrl+KeyY": "ctrl+#29",
      Z: "#29",
      KeyY: "#29",
      "Alt+1": "alt+#10",
      "Alt+KeyR": "alt+#27",
    };
    fake.on("read_bind_keys", (a) => ({
      binds: (a?.binds as string[]).map((b) => GERMAN[b] ?? null),
      hotkeys: [{ bind: "Alt+R", key: "alt+#27" }],
    }));
  });
  const notes = (action: string) =>
    [...document.querySelectorAll(`tr[data-action="${action}"] .hud-bind-warning`)].map((n) => n.textContent);

  it("a combination the shortcut facility refuses is not taken; a bare key and a clash are pointed out", async () => {
    mount(<HudKeybindsEditor slug="nova" name="Nova" onClose={() => {}} />);
    await flush();
    expect(notes("toggle")).toEqual([]);

    fireEvent.click(screen.getByRole("button", { name: "Alt+1" }));
    fireEvent.keyDown(window, { key: "ContextMenu", code: "ContextMenu", ctrlKey: true });
    expect(screen.getByRole("button", { name: "Alt+1" })).toBeTruthy();
    expect(notes("toggle")).toEqual(["keybinds.refused"]);

    // A German Z, on the key a US layout calls Y, with Ctrl: the same as swap's Ctrl+Z.
    fireEvent.click(screen.getByRole("button", { name: "Alt+1" }));
    fireEvent.keyDown(window, { key: "z", code: "KeyY", ctrlKey: true });
    expect(screen.getAllByRole("button", { name: "Ctrl+Z" })).toHaveLength(2);
    await flush();
    expect(notes("toggle")).toEqual(["keybinds.duplicate"]);
    expect(notes("swap")).toEqual(["keybinds.duplicate"]);

    fireEvent.click(at(screen.getAllByRole("button", { name: "Ctrl+Z" }), 1, "Ctrl+Z button"));
    fireEvent.keyDown(window, { key: "z", code: "KeyY" });
    await flush();
    expect(notes("toggle")).toEqual([]);
    expect(notes("swap")).toEqual(["keybinds.noModifier"]);

    // The key of the program's Alt+R, whatever the layout prints on it.
    fireEvent.click(screen.getByRole("button", { name: "Z" }));
    fireEvent.keyDown(window, { key: "к", code: "KeyR", altKey: true });
    await flush();
    expect(screen.getByRole("button", { name: "Alt+К" })).toBeTruthy();
    expect(notes("swap")).toEqual(["keybinds.reserved"]);
    fireEvent.click(screen.getByRole("button", { name: "Alt+К" }));
    fireEvent.keyDown(window, { key: "z", code: "KeyY" });
    await flush();

    fireEvent.click(screen.getByRole("button", { name: "keybinds.save" }));
    await flush();
    expect(writes("write_hud_keybind_overrides")).toEqual([
      {
        slug: "nova",
        overrides: { toggle: { bind: "Ctrl+KeyY", label: "Ctrl+Z" }, swap: { bind: "KeyY", label: "Z" } },
      },
    ]);
  });

  // WebKitGTK reports no AltGr in a press's modifier state: the editor follows the AltGr key
  // itself, so a German AltGr+Q "@" is refused rather than stored as the bare key Q.
  it("a key pressed while AltGr is held is refused; once AltGr is let go the key is taken", async () => {
    mount(<HudKeybindsEditor slug="nova" name="Nova" onClose={() => {}} />);
    await flush();
    fireEvent.keyDown(window, { key: "AltGraph", code: "AltRight" });
    fireEvent.click(screen.getByRole("button", { name: "Alt+1" }));
    fireEvent.keyDown(window, { key: "@", code: "KeyQ", ctrlKey: true });
    await flush();
    expect(screen.getByRole("button", { name: "Alt+1" })).toBeTruthy();
    expect(notes("toggle")).toEqual(["keybinds.refused"]);

    fireEvent.keyUp(window, { key: "AltGraph", code: "AltRight" });
    fireEvent.click(screen.getByRole("button", { name: "Alt+1" }));
    fireEvent.keyDown(window, { key: "q", code: "KeyQ", ctrlKey: true });
    await flush();
    expect(screen.getByRole("button", { name: "Ctrl+Q" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "keybinds.save" }));
    await flush();
    expect(writes("write_hud_keybind_overrides")).toEqual([
      { slug: "nova", overrides: { toggle: { bind: "Ctrl+KeyQ", label: "Ctrl+Q" } } },
    ]);
  });
});

describe("colours editor", () => {
  it("one row for a ct-only file; reset to original then save writes an empty object", async () => {
    fake.on("read_hud_colors", () => ({
      version: 1,
      colors: [
        { key: "ct", default: "#5b9bd5" },
        { key: "x", default: "#000000" },
      ],
    }));
    fake.on("read_hud_color_overrides", () => ({ ct: "#112233" }));
    fake.on("write_hud_color_overrides", () => null);
    mount(<HudColorsEditor slug="nova" name="Nova" onClose={() => {}} />);
    await flush();
    expect(document.querySelectorAll(".hud-color-row")).toHaveLength(1);
    expect(screen.getByText("#112233".toUpperCase())).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "colors.resetAll" }));
    fireEvent.click(screen.getByRole("button", { name: "colors.save" }));
    await flush();
    expect(writes("write_hud_color_overrides")).toEqual([{ slug: "nova", overrides: {} }]);
  });

  it("a file with neither side shows the unsupported note", async () => {
    fake.on("read_hud_colors", () => ({ colors: [{ key: "accent", default: "#ffffff" }] }));
    fake.on("read_hud_color_overrides", () => {
      throw new Error("unreadable");
    });
    mount(<HudColorsEditor slug="nova" name="Nova" onClose={() => {}} />);
    await flush();
    expect(screen.getByText("colors.unsupported")).toBeTruthy();
  });
});
