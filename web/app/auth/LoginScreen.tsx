import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Link, useNavigate } from "@tanstack/react-router";
import { useAuth } from "../account/AuthProvider";
import { Splash } from "../ui/Splash";
import { AuthCard, AuthError, Divider, EMAIL_PLACEHOLDER, GoogleButton } from "./AuthCard";
import { canSignIn, normaliseEmail } from "./auth.rules";
import { errorCode } from "../errorCodes";
import { useAuthErrorText } from "./useAuthErrorText";
import { useGoogleSignIn } from "./useGoogleSignIn";

export function LoginScreen() {
  const { t } = useTranslation("auth");
  const { t: tc } = useTranslation("common");
  const { login } = useAuth();
  const navigate = useNavigate();
  const errText = useAuthErrorText();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const google = useGoogleSignIn(setError, t("login.googleExpired"));

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (busy || !canSignIn({ email, password })) return;
    setError(null);
    setBusy(true);
    try {
      await login({ email: normaliseEmail(email), password });
      await navigate({ to: "/" });
    } catch (err) {
      setError(errText(errorCode(err, "unknown_error")));
    } finally {
      setBusy(false);
    }
  }

  return (
    <>
      <AuthCard
        title={t("login.title")}
        subtitle={t("login.subtitle")}
        foot={
          <>
            {t("login.noAccount")} <Link className="auth-link" to="/signup">{t("login.createAccount")}</Link>
          </>
        }
      >
        <GoogleButton
          label={google.waiting ? t("login.googleWaiting") : t("login.google")}
          disabled={google.waiting || busy}
          onClick={() => void google.start()}
        />
        <Divider label={t("login.or")} />
        <AuthError text={error} />
        <form className="auth-form" onSubmit={(e) => void submit(e)}>
          <label className="auth-field">
            <span className="auth-label">{t("login.email")}</span>
            <input
              className="auth-input"
              type="email"
              name="email"
              autoComplete="email"
              placeholder={EMAIL_PLACEHOLDER}
              required
              value={email}
              onChange={(e) => setEmail(e.target.value)}
            />
          </label>
          <label className="auth-field">
            <span className="auth-label">{t("login.password")}</span>
            <input
              className="auth-input"
              type="password"
              name="password"
              autoComplete="current-password"
              placeholder="••••••••"
              required
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </label>
          <div className="auth-forgot">
            <Link className="auth-link" to="/forgot-password">{t("login.forgot")}</Link>
          </div>
          <button type="submit" className="auth-submit" disabled={busy}>
            {busy ? t("login.submitting") : t("login.submit")}
          </button>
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
