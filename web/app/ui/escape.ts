// One rule for Escape in every editor and pop-up: it closes the innermost open thing (a list, a
// picker, a colour panel, a key capture) and, only with nothing of that open, the editor. Each
// open thing is a layer, newest last; a single listener ahead of every other handler gives the
// press to the newest layer alone.
import { useEffect, useRef } from "react";

const layers: { close: () => void }[] = [];
let listening = false;

function onKey(e: KeyboardEvent) {
  const top = layers.at(-1);
  if (e.key !== "Escape" || !top) return;
  e.preventDefault();
  e.stopPropagation();
  top.close();
}

/** Puts a layer on top; the returned function takes it off again. */
export function openEscapeLayer(close: () => void): () => void {
  const layer = { close };
  layers.push(layer);
  if (!listening) {
    window.addEventListener("keydown", onKey, true);
    listening = true;
  }
  return () => {
    const i = layers.indexOf(layer);
    if (i >= 0) layers.splice(i, 1);
  };
}

/** While `open`, Escape calls `close` unless something opened later is still open. */
export function useEscapeLayer(open: boolean, close: () => void): void {
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    if (!open) return;
    return openEscapeLayer(() => closeRef.current());
  }, [open]);
}
