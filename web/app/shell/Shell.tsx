import { useEffect, useLayoutEffect } from "react";
import { Outlet, useRouterState } from "@tanstack/react-router";
import { refreshPointerTargetSoon } from "../../ui/pointerTarget";
import { TitleBar } from "../../ui/TitleBar";
import { WORDMARK_URL } from "../../ui/Splash";
import { Sidebar } from "./Sidebar";
import { TopBar } from "./TopBar";
import { UpdateBanner } from "./UpdateBanner";
import { HealthBanner } from "./HealthBanner";
import { KeptAsideBanner } from "./KeptAsideBanner";
import { ReloadedBanner } from "./ReloadedBanner";
import { SettingsFileBanner } from "./SettingsFileBanner";
import { ConfirmHost } from "./ConfirmHost";
import { useAppVersion, useBackgroundStarts, useHotkeys, useWarmScreens } from "./useShellStarts";
import { firstScreenDrawn } from "../../core/startTrace";
import "./shell.css";

/** The signed-in frame around every screen. */
export function Shell() {
  useLayoutEffect(() => firstScreenDrawn("shell"), []);
  // Another screen lies under the pointer: no tooltip of the last one stays. Before the new
  // screen's first frame, not in the middle of its commit, which would lay it out an extra time.
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  useEffect(() => refreshPointerTargetSoon(), [pathname]);
  useHotkeys();
  useBackgroundStarts();
  const version = useAppVersion();
  // The version is read (and the boot line logged) right after the first paint.
  useWarmScreens(version !== "");
  return (
    <div className="shell">
      <TitleBar
        className="shell-titlebar"
        left={<img className="shell-titlebar-mark" src={WORDMARK_URL} alt="mokrel" />}
        right={version ? <span className="shell-version">v{version}</span> : null}
      />
      <div className="shell-row">
        <Sidebar />
        <div className="shell-main">
          <TopBar />
          <ReloadedBanner />
          <UpdateBanner />
          <HealthBanner />
          <KeptAsideBanner />
          <SettingsFileBanner />
          <main className="shell-content">
            <Outlet />
          </main>
        </div>
      </div>
      <ConfirmHost />
    </div>
  );
}
