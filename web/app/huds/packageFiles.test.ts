// @vitest-environment node
import { describe, expect, it } from "vitest";
import { keybindEntries, keybindOverrides, panelInput, panelSections } from "./packageFiles";

const text = { name: "title", type: "text" };

describe("panel inputs of a package", () => {
  it.each<{ name: string; raw: unknown; want: unknown }>([
    {
      name: "a plain input",
      raw: { ...text, label: "Title", default: "", placeholder: "…" },
      want: { ...text, label: "Title", default: "", placeholder: "…" },
    },
    {
      name: "accept as one text",
      raw: { name: "logo", type: "image", accept: ".png" },
      want: { name: "logo", type: "image", default: undefined },
    },
    {
      name: "accept with a number among texts",
      raw: { name: "logo", type: "image", accept: [".png", 4, ".gif"] },
      want: { name: "logo", type: "image", default: undefined, accept: [".png", ".gif"] },
    },
    {
      name: "options as an object",
      raw: { name: "side", type: "select", options: { a: "A" } },
      want: { name: "side", type: "select", default: undefined },
    },
    {
      name: "options with bad entries",
      raw: {
        name: "side",
        type: "select",
        options: [
          { value: "ct", label: "CT" },
          { value: { x: 1 }, label: "obj" },
          "t",
          { value: 2, label: { en: "Two" } },
          { value: true },
        ],
      },
      want: {
        name: "side",
        type: "select",
        default: undefined,
        options: [
          { value: "ct", label: "CT" },
          { value: 2, label: "2" },
          { value: true, label: "true" },
        ],
      },
    },
    {
      name: "a label that is an object",
      raw: { ...text, label: { en: "Title" } },
      want: { ...text, default: undefined },
    },
    { name: "a number label", raw: { ...text, label: 5 }, want: { ...text, default: undefined, label: "5" } },
    {
      name: "limits that are texts",
      raw: { name: "n", type: "number", min: "0", max: 10, step: null },
      want: { name: "n", type: "number", default: undefined, max: 10 },
    },
    {
      name: "action values as a text",
      raw: { name: "go", type: "action", values: "reset" },
      want: { name: "go", type: "action", default: undefined },
    },
    {
      name: "action values with bad entries",
      raw: {
        name: "go",
        type: "action",
        values: [{ name: "reset", label: ["R"] }, { label: "no name" }, { name: "start", label: "Start" }],
      },
      want: {
        name: "go",
        type: "action",
        default: undefined,
        values: [
          { name: "reset", label: "reset" },
          { name: "start", label: "Start" },
        ],
      },
    },
    { name: "a name that is a number", raw: { name: 3, type: "text" }, want: null },
    { name: "a type that is an object", raw: { name: "x", type: { kind: "text" } }, want: null },
    { name: "a list", raw: ["title", "text"], want: null },
  ])("$name", ({ raw, want }) => expect(panelInput(raw)).toEqual(want));

  it.each<{ name: string; panel: unknown; want: unknown }>([
    { name: "a panel that is an object", panel: { general: {} }, want: [] },
    {
      name: "sections without a name or with an object label",
      panel: [{ label: "x" }, { name: "general", label: { en: "General" }, inputs: [text] }],
      want: [{ name: "general", label: "general", inputs: [{ ...text, default: undefined }] }],
    },
    {
      name: "inputs as an object",
      panel: [{ name: "general", inputs: { title: text } }],
      want: [{ name: "general", label: "general", inputs: [] }],
    },
  ])("$name", ({ panel, want }) => expect(panelSections(panel)).toEqual(want));
});

describe("keybinds of a package", () => {
  it.each<{ name: string; file: unknown; want: unknown }>([
    {
      name: "entries as sent",
      file: [{ action: "toggle", bind: "F6", label: "Toggle" }],
      want: [{ action: "toggle", bind: "F6", label: "Toggle" }],
    },
    {
      name: "a label that is an object",
      file: [{ action: "toggle", bind: "F6", label: { en: "Toggle" } }],
      want: [{ action: "toggle", bind: "F6" }],
    },
    { name: "a bind that is a number", file: [{ action: "toggle", bind: 6 }], want: [{ action: "toggle", bind: "" }] },
    { name: "an action that is not a text", file: [{ action: ["toggle"], bind: "F6" }, null, "swap"], want: [] },
    { name: "a file that is an object", file: { toggle: "F6" }, want: [] },
  ])("$name", ({ file, want }) => expect(keybindEntries(file)).toEqual(want));

  it("keeps only rebinds that are texts", () => {
    expect(keybindOverrides({ toggle: "Ctrl+K", swap: { key: "K" }, reset: 4 })).toEqual({ toggle: "Ctrl+K" });
    expect(
      keybindOverrides({
        toggle: { bind: "Alt+KeyR", label: "Alt+К" },
        swap: { bind: "Ctrl+Comma" },
        odd: { bind: "Ctrl+Comma", label: 5 },
      }),
    ).toEqual({ toggle: { bind: "Alt+KeyR", label: "Alt+К" }, swap: { bind: "Ctrl+Comma" } });
    expect(keybindOverrides(["Ctrl+K"])).toEqual({});
  });
});
