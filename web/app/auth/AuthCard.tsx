// Pieces shared by the three sign-in screens: the card, the error box and the Google button.
import type { InputHTMLAttributes, ReactNode, Ref } from "react";
import markUrl from "../../assets/mark.svg";
import { useTranslation } from "react-i18next";
import { GoogleIcon } from "../../ui/GoogleIcon";
import { saidFailure, useSay, type Said } from "../../core/failures";
import "./auth.css";

export function AuthCard({
  title,
  subtitle,
  children,
  foot,
}: {
  title: ReactNode;
  subtitle: ReactNode;
  children: ReactNode;
  foot: ReactNode;
}) {
  return (
    <section className="auth-card">
      <img className="auth-mark" src={markUrl} alt="" width={72} height={72} draggable={false} />
      <h1 className="auth-title">{title}</h1>
      <p className="auth-sub">{subtitle}</p>
      {children}
      <div className="auth-foot">{foot}</div>
    </section>
  );
}

export function AuthError({ said }: { said: Said | null }) {
  const say = useSay();
  return said ? (
    <div className="auth-error" role="alert">
      {say(said)}
    </div>
  ) : null;
}

/**
 * A check of the stored sign-in that failed and kept it (the service not reached, an error
 * reply, a reply that is not the service's), said with a way to check again.
 */
export function CheckFailedNotice({
  failure,
  onRetry,
  busy,
}: {
  failure: unknown;
  onRetry: () => void;
  busy: boolean;
}) {
  const { t } = useTranslation("auth");
  const say = useSay();
  return (
    <div className="auth-error auth-unreachable" role="alert" data-testid="auth-check-failed">
      <span>{say(saidFailure(failure))}</span>
      <button type="button" className="auth-retry" disabled={busy} onClick={onRetry}>
        {t("login.retry")}
      </button>
    </div>
  );
}

/** "Continue with Google" (or its waiting label), disabled while waiting or busy. */
export function GoogleButton({ waiting, busy, onClick }: { waiting: boolean; busy: boolean; onClick: () => void }) {
  const { t } = useTranslation("auth");
  return (
    <button type="button" className="auth-google" disabled={waiting || busy} onClick={onClick}>
      <GoogleIcon size={15} />
      <span>{waiting ? t("login.googleWaiting") : t("login.google")}</span>
    </button>
  );
}

/** A labelled field of a sign-in form. */
export function AuthField({
  label,
  ...input
}: { label: string; ref?: Ref<HTMLInputElement> } & InputHTMLAttributes<HTMLInputElement>) {
  return (
    <label className="auth-field">
      <span className="auth-label">{label}</span>
      <input className="auth-input" required {...input} />
    </label>
  );
}

export function Divider({ label }: { label: string }) {
  return (
    <div className="auth-divider">
      <span>{label}</span>
    </div>
  );
}

/** The sample address shown in every e-mail field. */
const EMAIL_PLACEHOLDER = "you@example.com";

/** The e-mail field every sign-in form starts with. */
export function EmailField(props: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  onBlur?: () => void;
}) {
  return (
    <AuthField
      label={props.label}
      type="email"
      name="email"
      autoComplete="email"
      placeholder={EMAIL_PLACEHOLDER}
      value={props.value}
      onChange={(e) => props.onChange(e.target.value)}
      onBlur={props.onBlur}
    />
  );
}

/** The form's full-width submit button, with its busy label while a request runs. */
export function SubmitButton({ busy, label, busyLabel }: { busy: boolean; label: string; busyLabel: string }) {
  return (
    <button type="submit" className="auth-submit" disabled={busy}>
      {busy ? busyLabel : label}
    </button>
  );
}
