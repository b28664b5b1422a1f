import { Outlet } from "@tanstack/react-router";
import { TitleBar } from "../../ui/TitleBar";
import { WORDMARK_URL } from "../../ui/Splash";
import { useWindowDrag } from "../../ui/useWindowDrag";
import "./AuthFrame.css";

/** The signed-out frame: the window can be moved from anywhere outside the screen's card. */
export function AuthFrame() {
  const drag = useWindowDrag(undefined, true);
  return (
    <div className="auth-shell" {...drag}>
      <TitleBar
        className="auth-titlebar"
        left={<img className="auth-titlebar-mark" src={WORDMARK_URL} alt="mokrel" />}
      />
      <main className="auth-content" {...drag}>
        <Outlet />
      </main>
    </div>
  );
}
