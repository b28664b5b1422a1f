// A team's colour as a class that sets `--c`, the custom property the team tiles, chips and logos
// draw with. Set per element as an inline style instead, this web view kept memory for every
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

/**
 * The class that gives an element `--c: <color>`, or "" when the text is not a colour (the
 * element then draws with its fallback, the accent).
 */
export function colorClass(color: string | null | undefined): string {
  const value = (color ?? "").trim();
  if (value === "") return "";
  const known = classes.get(value);
  if (known !== undefined) return known;
  const s = isColor(value) ? styleSheet() : null;
  const name = s ? `team-c${classes.size}` : "";
  if (s) s.insertRule(`.${name}{--c:${value}}`, s.cssRules.length);
  classes.set(value, name);
  return name;
}

/** Forgets the rules; only tests need this. */
export function resetColorClassesForTests(): void {
  classes.clear();
  sheet?.ownerNode?.parentNode?.removeChild(sheet.ownerNode);
  sheet = null;
}
