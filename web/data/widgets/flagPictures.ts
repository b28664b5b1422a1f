// Flag pictures read ahead of a list that shows them: the first visit of a screen whose rows
// show flags would otherwise fetch and decode each picture while it draws its first rows.
import { REGION_COLORS } from "./countries";
import "./flags.css";

const CSS_URL = /^url\("?(.*?)"?\)$/;

/**
 * Fetches and decodes the flag pictures of these country codes (any case; regions, which are
 * drawn, and empty codes are skipped), each once. The addresses are the flag rules' own, so the
 * pictures land where the rows' flags look for them. Never rejects.
 */
export function preloadFlags(codes: readonly string[]): Promise<void> {
  const wanted = [...new Set(codes.map((c) => c.toLowerCase()))].filter((c) => c && !REGION_COLORS[c.toUpperCase()]);
  if (wanted.length === 0) return Promise.resolve();
  // The address each rule gives, read from elements that are never drawn.
  const box = document.createElement("div");
  box.hidden = true;
  for (const code of wanted) {
    const flag = document.createElement("span");
    flag.className = `fi fi-${code}`;
    box.append(flag);
  }
  document.body.append(box);
  const urls = [...box.children].flatMap((flag) => CSS_URL.exec(getComputedStyle(flag).backgroundImage)?.[1] ?? []);
  box.remove();
  return Promise.all(
    urls.map((url) => {
      const picture = new Image();
      picture.src = url;
      return picture.decode().catch(() => {});
    }),
  ).then(() => undefined);
}
