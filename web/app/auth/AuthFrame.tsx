// The signed-out frame: a title bar with the word mark and the window controls over a glowing
// background, and the screen's card in the middle. The window can be moved from anywhere outside
// the card.
import type { ReactNode } from "react";
import { Outlet } from "@tanstack/react-router";
import { WindowControls } from "../ui/WindowControls";
import { WORDMARK_URL } from "../ui/Splash";
import { titleBarMouseDown } from "../ui/windowDrag";
import "./auth.css";

const onMouseDown = titleBarMouseDown();

export function AuthFrame({ children }: { children: ReactNode }) {
  return (
    <div className="auth-shell" onMouseDown={onMouseDown}>
      <div className="auth-titlebar">
        <img className="auth-wordmark" src={WORDMARK_URL} alt="mokrel" draggable={false} />
        <WindowControls />
      </div>
      <div className="auth-glow" aria-hidden="true" />
      <main className="auth-content">{children}</main>
    </div>
  );
}

/** The signed-out layout: the frame around the matched screen. */
export function AuthLayout() {
  return (
    <AuthFrame>
      <Outlet />
    </AuthFrame>
  );
}
