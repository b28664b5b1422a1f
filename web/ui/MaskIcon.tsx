// Icons of long lists drawn as a mask over the text colour instead of an inline SVG tree. Each
// row of a table held two or three of lucide's SVG elements, and this web view lays out every
// one of them (their paths and stroke bounds) whenever a row is drawn: for a search that brings
// a screenful of new rows that was a third of the keystroke. A mask is one box, its picture
// drawn from one address that the page parses once.
import * as pencil from "lucide-react/icons/pencil";
import * as trash from "lucide-react/icons/trash";
import * as user from "lucide-react/icons/user";
import "./MaskIcon.css";

type IconNode = readonly (readonly [string, Readonly<Record<string, string | number>>])[];
// The module of each icon exports its drawing beside the component.
const drawingOf = (module: unknown): IconNode => (module as { __iconData: { node: IconNode } }).__iconData.node;

const ICONS = { pencil: drawingOf(pencil), trash: drawingOf(trash), user: drawingOf(user) };
export type MaskIconName = keyof typeof ICONS;

const escapeAttr = (v: string | number) =>
  String(v).replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");

/** The icon as an SVG document, drawn as lucide draws it (24-unit box, 2-unit round strokes). */
export function iconSvg(node: IconNode): string {
  const parts = node.map(([tag, attrs]) => {
    const list = Object.entries(attrs)
      .filter(([k]) => k !== "key")
      .map(([k, v]) => `${k}="${escapeAttr(v)}"`)
      .join(" ");
    return `<${tag} ${list}/>`;
  });
  return (
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2" ' +
    `stroke-linecap="round" stroke-linejoin="round">${parts.join("")}</svg>`
  );
}

let installed = false;
// One rule per icon, added once: an address in an inline style would be parsed (and kept) per row.
function installRules(): void {
  if (installed || typeof document === "undefined") return;
  installed = true;
  const style = document.createElement("style");
  style.dataset.maskIcons = "";
  style.textContent = Object.entries(ICONS)
    .map(([name, node]) => {
      const url = `url("data:image/svg+xml,${encodeURIComponent(iconSvg(node))}")`;
      return `.mask-icon-${name}{-webkit-mask-image:${url};mask-image:${url}}`;
    })
    .join("\n");
  document.head.append(style);
}

export interface MaskIconProps {
  name: MaskIconName;
  /** Width and height, px. */
  size: number;
  className?: string;
}

/** A lucide icon in the current text colour, hidden from assistive technology. */
export function MaskIcon({ name, size, className }: MaskIconProps) {
  installRules();
  return (
    <span
      className={["mask-icon", `mask-icon-${name}`, className].filter(Boolean).join(" ")}
      style={{ width: size, height: size }}
      aria-hidden="true"
    />
  );
}
