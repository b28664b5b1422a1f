import { useLayoutEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Link } from "@tanstack/react-router";
import { useAuth } from "../../core/account/AuthProvider";
import { useSettingsProblem } from "../../core/query/settings";
import { Splash } from "../../ui/Splash";
import {
  AuthCard,
  AuthError,
  AuthField,
  Divider,
  EmailField,
  GoogleButton,
  SubmitButton,
  CheckFailedNotice,
} from "./AuthCard";
import { normaliseEmail, signInRefusal } from "./auth.rules";
import { useAccountSubmit } from "./useAccountSubmit";
import { useGoogleSignIn } from "./useGoogleSignIn";
import { firstScreenDrawn } from "../../core/startTrace";
import { signedInBefore } from "../../core/account/signedInBefore";

export function LoginScreen() {
  const { t } = useTranslation("auth");
  const { t: tc } = useTranslation("common");
  const { t: ts } = useTranslation("settings");
  // A settings.json that was no file at all is said here too: signed out, no shell shows it yet.
  const settingsKeptAside = useSettingsProblem().data?.keptAside ?? null;
  const { login, checkFailure, refresh, authFileKeptAside } = useAuth();
  const [retrying, setRetrying] = useState(false);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const { busy, error, setError, submit } = useAccountSubmit();
  const google = useGoogleSignIn(setError);
  // A first start greets a newcomer; "Welcome back" is for whoever was signed in here before.
  const [returning] = useState(signedInBefore);
  useLayoutEffect(() => firstScreenDrawn("sign-in"), []);
  // The stored sign-in is still there: checking it again signs in once the service answers.
  const retry = () => {
    setRetrying(true);
    refresh()
      .catch(() => {})
      .finally(() => setRetrying(false));
  };

  return (
    <>
      <AuthCard
        title={returning ? t("login.title") : t("login.welcomeTitle")}
        subtitle={returning ? t("login.subtitle") : t("login.welcomeSubtitle")}
        foot={
          <>
            {t("login.noAccount")}{" "}
            <Link className="auth-link" to="/signup">
              {t("login.createAccount")}
            </Link>
          </>
        }
      >
        <GoogleButton waiting={google.waiting} busy={busy} onClick={() => void google.start()} />
        <Divider label={t("login.or")} />
        {authFileKeptAside !== null && (
          <div className="auth-error auth-kept-aside" role="status" data-testid="auth-kept-aside">
            <span>{t("login.authKeptAside", { path: authFileKeptAside })}</span>
          </div>
        )}
        {settingsKeptAside !== null && (
          <div className="auth-error auth-kept-aside" role="status" data-testid="settings-kept-aside">
            <span>{ts("file.notAFile", { path: settingsKeptAside })}</span>
          </div>
        )}
        {checkFailure != null && !error ? (
          <CheckFailedNotice failure={checkFailure} busy={retrying} onRetry={retry} />
        ) : (
          <AuthError said={error} />
        )}
        <form
          className="auth-form"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            void submit(signInRefusal({ email, password }), () => login({ email: normaliseEmail(email), password }));
          }}
        >
          <EmailField label={t("login.email")} value={email} onChange={setEmail} />
          <AuthField
            label={t("login.password")}
            type="password"
            name="password"
            autoComplete="current-password"
            placeholder={t("login.passwordPlaceholder")}
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          <div className="auth-forgot">
            <Link className="auth-link" to="/forgot-password">
              {t("login.forgot")}
            </Link>
          </div>
          <SubmitButton busy={busy} label={t("login.submit")} busyLabel={t("login.submitting")} />
        </form>
      </AuthCard>
      {(busy || google.waiting) && (
        <>
          <Splash label={google.waiting ? t("splash.google") : t("splash.signingIn")} />
          {google.waiting && (
            <button type="button" className="auth-cancel-wait" onClick={google.cancel}>
              {tc("cancel")}
            </button>
          )}
        </>
      )}
    </>
  );
}
