import { useEffect, useRef, type MouseEvent as ReactMouseEvent } from "react";
import { barPointer, type WindowOps } from "./windowDrag";

/**
 * Handlers that make an element move the window. With `selfOnly`, presses on the element's
 * children (a card in the middle of a frame) do nothing.
 */
export function useWindowDrag(ops?: WindowOps, selfOnly = false) {
  const pointer = useRef(barPointer(ops)).current;
  useEffect(() => {
    const move = (e: MouseEvent) => pointer.move(e);
    const up = () => pointer.up();
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  }, [pointer]);
  const mine = (e: ReactMouseEvent) => !selfOnly || e.target === e.currentTarget;
  return {
    onMouseDown: (e: ReactMouseEvent) => {
      if (mine(e)) pointer.down(e);
    },
    onDoubleClick: (e: ReactMouseEvent) => {
      if (mine(e)) pointer.doubleClick(e);
    },
  };
}
