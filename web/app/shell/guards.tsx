// The two layouts' guards: both decide on every render from the sign-in state.
import { Navigate, useRouterState, type RouteComponent } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { useAuth } from "../../core/account/AuthProvider";
import { Splash } from "../../ui/Splash";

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
  const settled = useFirstLocationSettled();
  const Shell = shell;
  if (loading) return <Splash label={t("shell.signingIn")} />;
  if (!user) return <Navigate to="/login" replace />;
  if (!settled) return <Splash label={t("shell.signingIn")} />;
  return <Shell />;
}

/** The signed-out frame: a splash while the first check runs, / with a user. */
export function AuthGuard({ frame }: { frame: RouteComponent }) {
  const { user, loading } = useAuth();
  const { t } = useTranslation();
  const settled = useFirstLocationSettled();
  const Frame = frame;
  if (loading || (!user && !settled)) return <Splash label={t("shell.loading")} />;
  if (user) return <Navigate to="/" replace />;
  return <Frame />;
}
