// What the native shortcut facility makes of a bind text, so the keybind editor can refuse a
// bind it would not register and point out binds that clash or take a bare key.

export interface BindKey {
  ctrl: boolean;
  shift: boolean;
  alt: boolean;
  super: boolean;
  /** The key as the native side names it: "z", "1", "F5", "space", "KP_Add", "KeyQ" (a place). */
  key: string;
}

// Named keys the native parser knows, by their lower-case name.
const NAMED: Record<string, string> = {
  space: "space",
  enter: "Return",
  return: "Return",
  tab: "Tab",
  escape: "Escape",
  esc: "Escape",
  backspace: "BackSpace",
  delete: "Delete",
  insert: "Insert",
  home: "Home",
  end: "End",
  pageup: "Prior",
  pagedown: "Next",
  up: "Up",
  down: "Down",
  left: "Left",
  right: "Right",
  arrowup: "Up",
  arrowdown: "Down",
  arrowleft: "Left",
  arrowright: "Right",
  minus: "minus",
  equal: "equal",
  comma: "comma",
  period: "period",
  slash: "slash",
  backquote: "grave",
  bracketleft: "BracketLeft",
  bracketright: "BracketRight",
  backslash: "Backslash",
  semicolon: "Semicolon",
  quote: "Quote",
  intlbackslash: "IntlBackslash",
  numpadadd: "KP_Add",
  numpadsubtract: "KP_Subtract",
  numpadmultiply: "KP_Multiply",
  numpaddivide: "KP_Divide",
  numpaddecimal: "KP_Decimal",
  ...Object.fromEntries(Array.from({ length: 10 }, (_, i) => [`numpad${i}`, `KP_${i}`])),
};

type Modifier = "ctrl" | "shift" | "alt" | "super";
const MODIFIERS: Record<string, Modifier> = {
  ctrl: "ctrl",
  control: "ctrl",
  commandorcontrol: "ctrl",
  cmdorctrl: "ctrl",
  shift: "shift",
  alt: "alt",
  option: "alt",
  super: "super",
  meta: "super",
  cmd: "super",
  command: "super",
  win: "super",
};

// The native side lower-cases ASCII letters only.
const asciiLower = (s: string) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());

function keyOf(piece: string): string | null {
  if (/^[a-z0-9]$/.test(piece)) return piece;
  // "KeyQ" is the place of Q on a US keyboard; "Digit1" the digit.
  const place = /^key([a-z])$/.exec(piece);
  if (place?.[1] !== undefined) return `Key${place[1].toUpperCase()}`;
  const digit = /^digit([0-9])$/.exec(piece);
  if (digit?.[1] !== undefined) return digit[1];
  const f = /^f([0-9]{1,2})$/.exec(piece);
  if (f) {
    const n = Number(f[1]);
    return n >= 1 && n <= 24 ? `F${n}` : null;
  }
  return NAMED[piece] ?? null;
}

/**
 * The bind as the native shortcut facility reads it, or null when it would refuse it: the text
 * split at "+", blank pieces dropped, modifiers first and one key last.
 */
export function parseBind(bind: string): BindKey | null {
  const pieces = bind
    .split("+")
    .map((p) => asciiLower(p.trim()))
    .filter((p) => p !== "");
  if (pieces.length === 0) return null;
  const out: BindKey = { ctrl: false, shift: false, alt: false, super: false, key: "" };
  for (const p of pieces.slice(0, -1)) {
    const m = MODIFIERS[p];
    if (!m) return null;
    out[m] = true;
  }
  const key = keyOf(pieces.at(-1) ?? "");
  if (key === null) return null;
  out.key = key;
  return out;
}

/** One text per combination, whatever the spelling or the modifiers' order. */
function bindId(b: BindKey): string {
  return [b.ctrl && "ctrl", b.alt && "alt", b.shift && "shift", b.super && "super", b.key].filter(Boolean).join("+");
}

export type BindWarning =
  | { kind: "refused" }
  | { kind: "noModifier" }
  | { kind: "duplicate"; others: string[] }
  | { kind: "reserved"; hotkey: string };

/**
 * The key of each bind on the keyboard layout now, as the host answers it (null: none), and
 * the keys of the program's own hotkeys. Binds with one key are one shortcut, however they are
 * named ("Ctrl+Alt+M" and the place of the Cyrillic ь are one key on us,ru).
 */
export interface KeyOfBinds {
  keyOf: (bind: string) => string | null | undefined;
  hotkeys: readonly { bind: string; key: string | null }[];
}

/**
 * The warnings of each action's bind: a bind the facility refuses; one without Ctrl, Alt or
 * Super, which takes the key (or the Shift'ed key) from every other program while the overlay is
 * open; one on the key of a hotkey of the program, which is refused; and one on the key of
 * another action's bind, where only the first one registers. Keys are as `keys` answers them;
 * until it has (or without it), binds are told apart by their text.
 */
export function bindWarnings(
  binds: readonly { action: string; bind: string }[],
  keys?: KeyOfBinds,
): Map<string, BindWarning[]> {
  const parsed = binds.map((b) => {
    const key = parseBind(b.bind);
    const answered = keys?.keyOf(b.bind);
    const id = key === null ? null : answered === undefined ? bindId(key) : answered;
    return { ...b, key, id };
  });
  const byId = new Map<string, string[]>();
  for (const b of parsed) {
    if (b.id === null) continue;
    byId.set(b.id, [...(byId.get(b.id) ?? []), b.action]);
  }
  const out = new Map<string, BindWarning[]>();
  for (const b of parsed) {
    const list: BindWarning[] = [];
    if (!b.key) list.push({ kind: "refused" });
    else {
      if (!b.key.ctrl && !b.key.alt && !b.key.super) list.push({ kind: "noModifier" });
      const hotkey = keys?.hotkeys.find((h) => h.key !== null && h.key === b.id);
      if (hotkey) list.push({ kind: "reserved", hotkey: hotkey.bind });
      const others = b.id === null ? [] : (byId.get(b.id) ?? []).filter((a) => a !== b.action);
      if (others.length > 0) list.push({ kind: "duplicate", others });
    }
    if (list.length > 0) out.set(b.action, list);
  }
  return out;
}
