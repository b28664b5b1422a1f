// The two layouts' guards: both decide on every render from the sign-in state.
import { useEffect, useState } from "react";
import { Navigate, type RouteComponent } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { useAuth } from "../../core/account/AuthProvider";
import { Splash } from "../../ui/Splash";

/**
 * True once a frame's module is in. The frames are fetched on demand (a component with
 * `preload` until its module has loaded); a guard keeps its splash up until then instead of
 * suspending, since React shows what a suspension held back only after a pause of its own.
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

/** The signed-in shell: a splash while the first check runs, /login without a user. */
export function AppGuard({ shell }: { shell: RouteComponent }) {
  const { user, loading } = useAuth();
  const { t } = useTranslation();
  const ready = useFrameReady(shell);
  const Shell = shell;
  if (loading) return <Splash label={t("shell.signingIn")} />;
  if (!user) return <Navigate to="/login" replace />;
  if (!ready) return <Splash label={t("shell.signingIn")} />;
  return <Shell />;
}

/** The signed-out frame: a splash while the first check runs, / with a user. */
export function AuthGuard({ frame }: { frame: RouteComponent }) {
  const { user, loading } = useAuth();
  const { t } = useTranslation();
  const ready = useFrameReady(frame);
  const Frame = frame;
  if (loading || (!user && !ready)) return <Splash label={t("shell.loading")} />;
  if (user) return <Navigate to="/" replace />;
  return <Frame />;
}
