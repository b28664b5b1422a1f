import type { ReactNode } from "react";
import type { WindowOps } from "./windowDrag";
import { useWindowDrag } from "./useWindowDrag";
import { WindowControls } from "./WindowControls";
import "./TitleBar.css";

export interface TitleBarProps {
  /** Left-hand content (the word mark). */
  left?: ReactNode;
  /** Content before the window controls (the version text). */
  right?: ReactNode;
  className?: string;
  ops?: WindowOps;
}

/** The window's own title bar: drags the window, double click toggles maximise. */
export function TitleBar({ left, right, className, ops }: TitleBarProps) {
  const drag = useWindowDrag(ops);
  return (
    <div className={["titlebar", className].filter(Boolean).join(" ")} {...drag} data-drag-region="">
      <div className="titlebar-left">{left}</div>
      <div className="titlebar-middle" />
      <div className="titlebar-right">
        {right}
        <WindowControls />
      </div>
    </div>
  );
}
