import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Link } from "@tanstack/react-router";
import { requestPasswordReset } from "../../core/account/account";
import { AuthCard, AuthError, EmailField, SubmitButton } from "./AuthCard";
import { emailRefusal, normaliseEmail } from "./auth.rules";
import type { Said } from "../../core/failures";

export function ForgotPasswordScreen() {
  const { t } = useTranslation("auth");
  const [email, setEmail] = useState("");
  const [busy, setBusy] = useState(false);
  const [sent, setSent] = useState(false);
  const [refused, setRefused] = useState<Said | null>(null);

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    const refusal = emailRefusal(email);
    setRefused(refusal);
    if (refusal) return;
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
      foot={
        <Link className="auth-link" to="/login">
          {t("forgot.back")}
        </Link>
      }
    >
      {!sent && (
        <form className="auth-form" noValidate onSubmit={(e) => void submit(e)}>
          <AuthError said={refused} />
          <EmailField label={t("forgot.email")} value={email} onChange={setEmail} />
          <SubmitButton busy={busy} label={t("forgot.submit")} busyLabel={t("forgot.submitting")} />
        </form>
      )}
    </AuthCard>
  );
}
