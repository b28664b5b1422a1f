// The two layouts' guards: both decide on every render from the sign-in state.
import { useEffect, useState } from "react";
import { Navigate, useRouterState, type RouteComponent } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { useAuth } from "../../core/account/AuthProvider";
import { Splash } from "../../ui/Splash";

/**
 * True once a frame's module is in. A frame fetched on demand (a component with `preload` until
 * its module has loaded) keeps the guard's splash up until then instead of suspending, since
 * React shows what a suspension held back only after a pause of its own. The page's own frames
 * are part of its entry and are ready at once.
 */
function useFrameReady(frame: RouteComponent): boolean {
  const [ready, setReady] = useState(() => !frame.preload);
  useEffect(() => {
    if (ready) return;
    if (!frame.preload) {
      setReady(true);
      return;
    }
    let live = true;
    void frame.preload()?.then(() => live && setReady(true));
    return () => {
      live = false;
    };
  }, [frame, ready]);
  return ready;
}

/**
 * True once the router has settled the page's first location. A frame drawn before that finds
 * its screen's match still pending and the screen suspends, and React shows what a suspension
 * held back only after a pause of its own (300 ms): with the first check answered early, the
 * shell would wait for that pause. Later navigations keep the shown screen until the next one
 * is ready, so only the first location needs this.
 */
function useFirstLocationSettled(): boolean {
  return useRouterState({ select: (s) => s.resolvedLocation !== undefined });
}

/** The signed-in shell: a splash while the first check runs, /login without a user. */
export function AppGuard({ shell }: { shell: RouteComponent }) {
  const { user, loading } = useAuth();
  const { t } = useTranslation();
  const ready = useFrameReady(shell);
  const settled = useFirstLocationSettled();
  const Shell = shell;
  if (loading) return <Splash label={t("shell.signingIn")} />;
  if (!user) return <Navigate to="/login" replace />;
  if (!ready || !settled) return <Splash label={t("shell.signingIn")} />;
  return <Shell />;
}

/** The signed-out frame: a splash while the first check runs, / with a user. */
export function AuthGuard({ frame }: { frame: RouteComponent }) {
  const { user, loading } = useAuth();
  const { t } = useTranslation();
  const ready = useFrameReady(frame);
  const settled = useFirstLocationSettled();
  const Frame = frame;
  if (loading || (!user && !(ready && settled))) return <Splash label={t("shell.loading")} />;
  if (user) return <Navigate to="/" replace />;
  return <Frame />;
}
