// What a HUD package's panel and keybinds files may hold. The files come with the package, from
// whoever made it: each member is checked here, as the editors read them, and one of another
// kind than expected is dropped (or its input falls back to the default), never drawn raw.
import type { KeybindEntry, KeybindOverride, KeybindOverrides } from "../../core/native/huds";
import type { PanelInputDef } from "./PanelInput";

export interface PanelSection {
  name: string;
  label?: string;
  inputs: PanelInputDef[];
}

type Obj = Record<string, unknown>;
type Option = { value: unknown; label: string };

const isObject = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
/** A label as drawn: a text, or a number written out; anything else is none. */
const labelText = (v: unknown): string | undefined =>
  typeof v === "string" ? v : typeof v === "number" ? String(v) : undefined;
const isPlain = (v: unknown) => typeof v === "string" || typeof v === "number" || typeof v === "boolean";
const list = <T>(v: unknown, item: (x: unknown) => T | null): T[] | undefined =>
  Array.isArray(v) ? v.map(item).filter((x): x is T => x !== null) : undefined;

function option(o: unknown): Option | null {
  if (!isObject(o) || !isPlain(o.value)) return null;
  return { value: o.value, label: labelText(o.label) ?? String(o.value) };
}

function actionValue(v: unknown): { name: string; label: string } | null {
  if (!isObject(v) || typeof v.name !== "string") return null;
  return { name: v.name, label: labelText(v.label) ?? v.name };
}

/** One input of a panel section, or null without a name and a type. */
export function panelInput(raw: unknown): PanelInputDef | null {
  if (!isObject(raw) || typeof raw.name !== "string" || typeof raw.type !== "string") return null;
  const def: PanelInputDef = { name: raw.name, type: raw.type, default: raw.default };
  const label = labelText(raw.label);
  if (label !== undefined) def.label = label;
  const placeholder = text(raw.placeholder);
  if (placeholder !== undefined) def.placeholder = placeholder;
  for (const k of ["min", "max", "step"] as const) {
    const n = num(raw[k]);
    if (n !== undefined) def[k] = n;
  }
  const options = list(raw.options, option);
  if (options) def.options = options;
  const accept = list(raw.accept, (a) => (typeof a === "string" ? a : null));
  if (accept) def.accept = accept;
  const values = list(raw.values, actionValue);
  if (values) def.values = values;
  return def;
}

/** The sections of a panel file that can be shown: objects with a name and a list of inputs. */
export function panelSections(panel: unknown): PanelSection[] {
  return (list(panel, (s) => (isObject(s) && typeof s.name === "string" ? s : null)) ?? []).map((s) => ({
    name: s.name as string,
    label: labelText(s.label) ?? (s.name as string),
    inputs: list(s.inputs, panelInput) ?? [],
  }));
}

/** The actions of a keybinds file: each with its action name; a bind that is no text is none. */
export function keybindEntries(file: unknown): KeybindEntry[] {
  return (
    list(file, (b) => {
      if (!isObject(b) || typeof b.action !== "string") return null;
      const entry: KeybindEntry = { action: b.action, bind: text(b.bind) ?? "" };
      const label = labelText(b.label);
      if (label !== undefined) entry.label = label;
      return entry;
    }) ?? []
  );
}

/**
 * The operator's rebinds: bind texts, and binds with the name the layout gave their key; any
 * other member is dropped.
 */
export function keybindOverrides(file: unknown): KeybindOverrides {
  if (!isObject(file)) return {};
  return Object.fromEntries(
    Object.entries(file).flatMap(([action, o]): [string, KeybindOverride][] => {
      if (typeof o === "string") return [[action, o]];
      if (!isObject(o) || typeof o.bind !== "string") return [];
      if (o.label === undefined) return [[action, { bind: o.bind }]];
      return typeof o.label === "string" ? [[action, { bind: o.bind, label: o.label }]] : [];
    }),
  );
}
