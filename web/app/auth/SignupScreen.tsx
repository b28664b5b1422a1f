import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Link, useNavigate } from "@tanstack/react-router";
import { useAuth } from "../account/AuthProvider";
import { AuthCard, AuthError, Divider, EMAIL_PLACEHOLDER, GoogleButton } from "./AuthCard";
import { errorCode } from "../errorCodes";
import { canSignUp, HANDLE_MAX, HANDLE_PATTERN, handleAfterEmailBlur, normaliseEmail, PASSWORD_MIN } from "./auth.rules";
import { useAuthErrorText } from "./useAuthErrorText";
import { useGoogleSignIn } from "./useGoogleSignIn";

export function SignupScreen() {
  const { t } = useTranslation("auth");
  const { t: tc } = useTranslation("common");
  const { register } = useAuth();
  const navigate = useNavigate();
  const errText = useAuthErrorText();
  const [email, setEmail] = useState("");
  const [handle, setHandle] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const google = useGoogleSignIn(setError, t("login.googleExpired"));

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (busy || !canSignUp({ email, handle, password })) return;
    setError(null);
    setBusy(true);
    try {
      await register({ email: normaliseEmail(email), password, handle: handle.trim() });
      await navigate({ to: "/" });
    } catch (err) {
      setError(errText(errorCode(err, "unknown_error")));
    } finally {
      setBusy(false);
    }
  }

  return (
    <AuthCard
      title={t("signup.title")}
      subtitle={t("signup.subtitle")}
      foot={
        <>
          {t("signup.haveAccount")} <Link className="auth-link" to="/login">{t("signup.signIn")}</Link>
        </>
      }
    >
      <GoogleButton
        label={google.waiting ? t("login.googleWaiting") : t("login.google")}
        disabled={google.waiting || busy}
        onClick={() => void google.start()}
      />
      {google.waiting && (
        <button type="button" className="auth-cancel-inline" onClick={google.cancel}>
          {tc("cancel")}
        </button>
      )}
      <Divider label={t("login.or")} />
      <AuthError text={error} />
      <form className="auth-form" onSubmit={(e) => void submit(e)}>
        <label className="auth-field">
          <span className="auth-label">{t("signup.email")}</span>
          <input
            className="auth-input"
            type="email"
            name="email"
            autoComplete="email"
            placeholder={EMAIL_PLACEHOLDER}
            required
            value={email}
            onChange={(e) => setEmail(e.target.value)}
            onBlur={() => setHandle((h) => handleAfterEmailBlur(email, h))}
          />
        </label>
        <label className="auth-field">
          <span className="auth-label">{t("signup.handle")}</span>
          <input
            className="auth-input"
            type="text"
            name="handle"
            autoComplete="username"
            placeholder={t("signup.handlePlaceholder")}
            required
            minLength={3}
            maxLength={HANDLE_MAX}
            pattern={HANDLE_PATTERN}
            value={handle}
            onChange={(e) => setHandle(e.target.value)}
          />
        </label>
        <label className="auth-field">
          <span className="auth-label">{t("signup.password")}</span>
          <input
            className="auth-input"
            type="password"
            name="password"
            autoComplete="new-password"
            placeholder={t("signup.passwordPlaceholder")}
            required
            minLength={PASSWORD_MIN}
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </label>
        <button type="submit" className="auth-submit" disabled={busy}>
          {busy ? t("signup.submitting") : t("signup.submit")}
        </button>
      </form>
    </AuthCard>
  );
}
