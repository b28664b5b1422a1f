import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Link } from "@tanstack/react-router";
import { useAuth } from "../../core/account/AuthProvider";
import { AuthCard, AuthError, AuthField, Divider, EmailField, GoogleButton, SubmitButton } from "./AuthCard";
import {
  HANDLE_MAX,
  HANDLE_MIN,
  HANDLE_PATTERN,
  handleAfterEmailBlur,
  normaliseEmail,
  PASSWORD_MIN,
  signUpRefusal,
} from "./auth.rules";
import { useAccountSubmit } from "./useAccountSubmit";
import { useGoogleSignIn } from "./useGoogleSignIn";

export function SignupScreen() {
  const { t } = useTranslation("auth");
  const { t: tc } = useTranslation("common");
  const { register } = useAuth();
  const [email, setEmail] = useState("");
  const [handle, setHandle] = useState("");
  // The handle came from the e-mail and the operator has not changed it yet.
  const [suggested, setSuggested] = useState(false);
  const handleRef = useRef<HTMLInputElement>(null);
  const [password, setPassword] = useState("");
  const { busy, error, setError, submit } = useAccountSubmit();
  const google = useGoogleSignIn(setError);

  // A suggestion shows selected while the field has the focus, as what typing replaces.
  useEffect(() => {
    if (suggested && document.activeElement === handleRef.current) handleRef.current?.select();
  }, [suggested, handle]);

  return (
    <AuthCard
      title={t("signup.title")}
      subtitle={t("signup.subtitle")}
      foot={
        <>
          {t("signup.haveAccount")}{" "}
          <Link className="auth-link" to="/login">
            {t("signup.signIn")}
          </Link>
        </>
      }
    >
      <GoogleButton waiting={google.waiting} busy={busy} onClick={() => void google.start()} />
      {google.waiting && (
        <button type="button" className="auth-cancel-inline" onClick={google.cancel}>
          {tc("cancel")}
        </button>
      )}
      <Divider label={t("login.or")} />
      <AuthError said={error} />
      <form
        className="auth-form"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void submit(signUpRefusal({ email, handle, password }), () =>
            register({ email: normaliseEmail(email), password, handle: handle.trim() }),
          );
        }}
      >
        <EmailField
          label={t("signup.email")}
          value={email}
          onChange={setEmail}
          onBlur={() => {
            const next = handleAfterEmailBlur(email, handle);
            if (next !== handle) {
              setHandle(next);
              setSuggested(true);
            }
          }}
        />
        <AuthField
          label={t("signup.handle")}
          type="text"
          name="handle"
          autoComplete="username"
          placeholder={t("signup.handlePlaceholder")}
          minLength={HANDLE_MIN}
          maxLength={HANDLE_MAX}
          pattern={HANDLE_PATTERN}
          ref={handleRef}
          value={handle}
          onFocus={(e) => {
            if (suggested) e.currentTarget.select();
          }}
          // Whatever the caret's place, the first key typed, deleted or pasted over a suggestion
          // replaces all of it.
          onKeyDown={(e) => {
            const edits = e.key.length === 1 || e.key === "Backspace" || e.key === "Delete";
            if (suggested && edits && !e.ctrlKey && !e.metaKey && !e.altKey) e.currentTarget.select();
          }}
          onPaste={(e) => {
            if (suggested) e.currentTarget.select();
          }}
          onChange={(e) => {
            setHandle(e.target.value);
            setSuggested(false);
          }}
        />
        <AuthField
          label={t("signup.password")}
          type="password"
          name="password"
          autoComplete="new-password"
          placeholder={t("signup.passwordPlaceholder")}
          minLength={PASSWORD_MIN}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        <SubmitButton busy={busy} label={t("signup.submit")} busyLabel={t("signup.submitting")} />
      </form>
    </AuthCard>
  );
}
