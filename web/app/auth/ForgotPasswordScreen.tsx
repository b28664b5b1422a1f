import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Link } from "@tanstack/react-router";
import { requestPasswordReset } from "../account/account";
import { AuthCard, EMAIL_PLACEHOLDER } from "./AuthCard";
import { isEmail, normaliseEmail } from "./auth.rules";

export function ForgotPasswordScreen() {
  const { t } = useTranslation("auth");
  const [email, setEmail] = useState("");
  const [busy, setBusy] = useState(false);
  const [sent, setSent] = useState(false);

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (busy || !isEmail(email)) return;
    setBusy(true);
    // The outcome is not shown: the screen reads the same whether or not an account exists.
    await requestPasswordReset(normaliseEmail(email)).catch(() => {});
    setBusy(false);
    setSent(true);
  }

  return (
    <AuthCard
      title={t("forgot.title")}
      subtitle={sent ? t("forgot.sentSubtitle") : t("forgot.subtitle")}
      foot={<Link className="auth-link" to="/login">{t("forgot.back")}</Link>}
    >
      {!sent && (
        <form className="auth-form" onSubmit={(e) => void submit(e)}>
          <label className="auth-field">
            <span className="auth-label">{t("forgot.email")}</span>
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
          <button type="submit" className="auth-submit" disabled={busy}>
            {busy ? t("forgot.submitting") : t("forgot.submit")}
          </button>
        </form>
      )}
    </AuthCard>
  );
}
