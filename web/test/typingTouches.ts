// What a key typed into a field changes in the page: every element whose attributes, children or
// text change while `texts` are typed into `field` one after another, named by id, else by class.
import { fireEvent } from "@testing-library/react";

export function touchedByTyping(field: HTMLElement, texts: readonly string[]): string[] {
  const touched = new Set<string>();
  const name = (n: Node) => {
    const e = n instanceof Element ? n : n.parentElement;
    return e ? e.id || e.className || e.tagName : "#text";
  };
  const watch = new MutationObserver((records) => records.forEach((r) => touched.add(name(r.target))));
  watch.observe(document.body, { subtree: true, attributes: true, childList: true, characterData: true });
  for (const value of texts) fireEvent.change(field, { target: { value } });
  for (const r of watch.takeRecords()) touched.add(name(r.target));
  watch.disconnect();
  return [...touched].sort();
}
