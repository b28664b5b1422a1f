import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useEscapeLayer } from "./escape";
import { placePopMenu, type Placement, type PlacementOptions } from "./placement";

export interface PopMenuProps extends PlacementOptions {
  anchor: HTMLElement | null;
  open: boolean;
  onClose: () => void;
  children?: ReactNode;
  className?: string;
}

export function PopMenu({
  anchor,
  open,
  onClose,
  width,
  minWidth,
  maxHeight = 320,
  align = "left",
  side = "bottom",
  children,
  className,
}: PopMenuProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<Placement | null>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  useEscapeLayer(open, () => onCloseRef.current());

  const reposition = useCallback(() => {
    if (!anchor) return;
    const r = anchor.getBoundingClientRect();
    setPlace(
      placePopMenu(
        r,
        { width: window.innerWidth, height: window.innerHeight },
        { width, minWidth, maxHeight, align, side },
      ),
    );
  }, [anchor, width, minWidth, maxHeight, align, side]);

  useLayoutEffect(() => {
    if (!open || !anchor) {
      setPlace(null);
      return;
    }
    reposition();
    const onScroll = () => reposition();
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", onScroll);
    const ro = typeof ResizeObserver !== "undefined" ? new ResizeObserver(onScroll) : null;
    ro?.observe(anchor);
    return () => {
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", onScroll);
      ro?.disconnect();
    };
  }, [open, anchor, reposition]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node | null;
      if (t && (boxRef.current?.contains(t) || anchor?.contains(t))) return;
      onCloseRef.current();
    };
    document.addEventListener("mousedown", onDown);
    return () => {
      document.removeEventListener("mousedown", onDown);
    };
  }, [open, anchor]);

  if (!open || !anchor || !place) return null;
  const pos = place.up ? { bottom: window.innerHeight - (place.top + place.height) } : { top: place.top };
  return createPortal(
    <div
      ref={boxRef}
      className={["popmenu", className].filter(Boolean).join(" ")}
      style={{
        position: "fixed",
        zIndex: 1000,
        left: place.left,
        width: place.width,
        maxHeight: place.height,
        overflowY: "auto",
        ...pos,
      }}
    >
      {children}
    </div>,
    document.body,
  );
}
