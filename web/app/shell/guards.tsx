// The two layouts' guards: both decide on every render from the sign-in state.
import type { ComponentType } from "react";
import { Navigate } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { useAuth } from "../../core/account/AuthProvider";
import { Splash } from "../../ui/Splash";

/** The signed-in shell: a splash while the first check runs, /login without a user. */
export function AppGuard({ shell: Shell }: { shell: ComponentType }) {
  const { user, loading } = useAuth();
  const { t } = useTranslation();
  if (loading) return <Splash label={t("shell.signingIn")} />;
  if (!user) return <Navigate to="/login" replace />;
  return <Shell />;
}

/** The signed-out frame: a splash while the first check runs, / with a user. */
export function AuthGuard({ frame: Frame }: { frame: ComponentType }) {
  const { user, loading } = useAuth();
  const { t } = useTranslation();
  if (loading) return <Splash label={t("shell.loading")} />;
  if (user) return <Navigate to="/" replace />;
  return <Frame />;
}
