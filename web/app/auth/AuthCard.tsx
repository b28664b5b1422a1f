// Pieces shared by the three sign-in screens: the card, the error box and the Google button.
import type { ReactNode } from "react";
import markUrl from "../../assets/mark.svg";
import { GoogleIcon } from "../ui/GoogleIcon";
import "./auth.css";

export function AuthCard({ title, subtitle, children, foot }: { title: ReactNode; subtitle: ReactNode; children: ReactNode; foot: ReactNode }) {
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

export function AuthError({ text }: { text: string | null }) {
  return text ? (
    <div className="auth-error" role="alert">
      {text}
    </div>
  ) : null;
}

export function GoogleButton({ label, disabled, onClick }: { label: string; disabled: boolean; onClick: () => void }) {
  return (
    <button type="button" className="auth-google" disabled={disabled} onClick={onClick}>
      <GoogleIcon size={15} />
      <span>{label}</span>
    </button>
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
export const EMAIL_PLACEHOLDER = "you@example.com";
