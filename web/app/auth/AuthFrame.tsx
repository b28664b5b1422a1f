import { Outlet } from "@tanstack/react-router";
import { TitleBar } from "../ui/TitleBar";
import { WORDMARK_URL } from "../ui/Splash";
import { titleBarMouseDown } from "../ui/windowDrag";
import "./AuthFrame.css";

const dragFromBackground = titleBarMouseDown();

/** The signed-out frame: the window can be moved from anywhere outside the screen's card. */
export function AuthFrame() {
  return (
    <div className="auth-shell" onMouseDown={(e) => e.target === e.currentTarget && dragFromBackground(e)}>
      <TitleBar className="auth-titlebar" left={<img className="auth-titlebar-mark" src={WORDMARK_URL} alt="mokrel" />} />
      <main className="auth-content" onMouseDown={(e) => e.target === e.currentTarget && dragFromBackground(e)}>
        <Outlet />
      </main>
    </div>
  );
}
