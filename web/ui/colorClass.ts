// A colour as a class that sets a custom property: `--c`, the one the team tiles, chips and logos
// draw with, unless another is named. Set per element as an inline style instead, this web view kept memory for every
// element that carried it, long after the element was gone (about 0.4 MB each time the
// tournament editor's tiles were drawn); a rule per colour in one style sheet is shared by every
// element of that colour and keeps nothing per element.
const classes = new Map<string, string>();
let sheet: CSSStyleSheet | null = null;

// Only a colour reaches the style sheet: a text that could end the rule or open another is not
// one, whatever the engine would make of it.
const UNSAFE = /[{};\\<>]|\/\*/;
const isColor = (value: string): boolean =>
  !UNSAFE.test(value) &&
  (typeof CSS !== "undefined" && typeof CSS.supports === "function"
    ? CSS.supports("color", value)
    : /^#[0-9a-f]{3,8}$/i.test(value));

function styleSheet(): CSSStyleSheet | null {
  if (sheet || typeof document === "undefined") return sheet;
  const el = document.createElement("style");
  el.dataset.colors = "";
  document.head.appendChild(el);
  sheet = el.sheet;
  return sheet;
}

const PROPERTY = /^--[a-z][a-z-]*$/;

/**
 * The class that gives an element `<property>: <color>` (`--c` unless named), or "" when the
 * text is not a colour (the element then draws with its fallback).
 */
export function colorClass(color: string | null | undefined, property = "--c"): string {
  const value = (color ?? "").trim();
  if (value === "" || !PROPERTY.test(property)) return "";
  const key = `${property}:${value}`;
  const known = classes.get(key);
  if (known !== undefined) return known;
  const s = isColor(value) ? styleSheet() : null;
  const name = s ? `team-c${classes.size}` : "";
  // The class twice: the rule outweighs a default the element's own style sheet gives the
  // property, whichever of the two sheets came later.
  if (s) s.insertRule(`.${name}.${name}{${property}:${value}}`, s.cssRules.length);
  classes.set(key, name);
  return name;
}

/** Forgets the rules; only tests need this. */
export function resetColorClassesForTests(): void {
  classes.clear();
  sheet?.ownerNode?.parentNode?.removeChild(sheet.ownerNode);
  sheet = null;
}
