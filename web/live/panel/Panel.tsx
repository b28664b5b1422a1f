// The frame of the live-feature screens (automatic observers, cinematics, x-ray): page header,
// loading line, hero, error lines, sections of rows, and the small pills and toggles in them.
import type { ReactNode } from "react";
import { AlertCircle, Loader2 } from "lucide-react";
import { PageHeader } from "../../ui/PageHeader";
import { useSay } from "../../core/failures";
import { SidecarNotice } from "./SidecarNotice";
import { firstReadFailure } from "./sidecarQuery";
import "./panel.css";

const cls = (...names: (string | false | null | undefined)[]) => names.filter(Boolean).join(" ");

export function FeaturePage({
  title,
  subtitle,
  className,
  children,
}: {
  title: string;
  subtitle: string;
  className?: string;
  children: ReactNode;
}) {
  return (
    <div className={cls("feature", className)}>
      <PageHeader title={title} subtitle={subtitle} />
      <SidecarNotice />
      <div className="feature-body">{children}</div>
    </div>
  );
}

export function LoadingLine({ text, spin }: { text: string; spin?: boolean }) {
  return (
    <div className="feature-loading">
      {spin && <Loader2 size={14} className="feature-spin" />}
      {text}
    </div>
  );
}

/**
 * The line of a screen whose first read has not been answered: the wait, or, once that read
 * failed (`error`, null before), what went wrong; the next poll still asks.
 */
export function FirstReadLine({ text, spin, error }: { text: string; spin?: boolean; error: unknown }) {
  const say = useSay();
  const failure = error === null || error === undefined ? null : firstReadFailure(error);
  if (failure === null) return <LoadingLine spin={spin} text={text} />;
  return (
    <ErrorLine icon={<AlertCircle size={15} />} testId="first-read-failure">
      {say(failure)}
    </ErrorLine>
  );
}

export function StatePill({ on, label }: { on: boolean; label: string }) {
  return (
    <span className={cls("feature-state-pill", on ? "on" : "off")}>
      <span className="feature-state-dot" />
      {label}
    </span>
  );
}

export interface HeroProps {
  on: boolean;
  icon: ReactNode;
  pill: ReactNode;
  /** Shown beside the state pill. */
  notes?: ReactNode;
  desc: string;
  button: ReactNode;
}

export function Hero({ on, icon, pill, notes, desc, button }: HeroProps) {
  return (
    <div className={cls("feature-hero", on && "on")}>
      <div className={cls("feature-hero-icon", on && "on")}>{icon}</div>
      <div className="feature-hero-text">
        <div className="feature-hero-state">
          {pill}
          {notes}
        </div>
        <p className="feature-hero-desc">{desc}</p>
      </div>
      {button}
    </div>
  );
}

export function HeroButton({
  on,
  busy,
  disabled,
  icon,
  label,
  onClick,
}: {
  on: boolean;
  busy?: boolean;
  disabled?: boolean;
  icon: ReactNode;
  label: string;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      className={cls("feature-hero-btn", on ? "stop" : "start")}
      disabled={disabled}
      onClick={onClick}
    >
      {busy ? <Loader2 size={15} className="feature-spin" /> : icon}
      <span>{label}</span>
    </button>
  );
}

export function ErrorLine({ icon, children, testId }: { icon?: ReactNode; children: ReactNode; testId?: string }) {
  return (
    <div className="feature-error" role="alert" data-testid={testId}>
      {icon}
      <span>{children}</span>
    </div>
  );
}

export function Section({
  title,
  hint,
  children,
  className,
}: {
  title: string;
  hint?: string;
  children: ReactNode;
  className?: string;
}) {
  return (
    <section className={cls("feature-section", className)}>
      <header className="feature-section-head">
        <h2>{title}</h2>
        {hint && <p>{hint}</p>}
      </header>
      <div className="feature-card">{children}</div>
    </section>
  );
}

export function Row({
  label,
  hint,
  children,
  className,
}: {
  label: ReactNode;
  hint?: ReactNode;
  children?: ReactNode;
  className?: string;
}) {
  return (
    <div className={cls("feature-row", className)}>
      <div className="feature-col-label">
        <div className="feature-label">{label}</div>
        {hint !== undefined && hint !== null && hint !== "" && <div className="feature-hint">{hint}</div>}
      </div>
      <div className="feature-col-control">{children}</div>
    </div>
  );
}

/** The on/off pill button; it shows what the last reply said, never the press itself. */
export function PillToggle({
  on,
  label,
  onClick,
  disabled,
  testId,
}: {
  on: boolean;
  label: string;
  onClick: () => void;
  disabled?: boolean;
  testId?: string;
}) {
  return (
    <button
      type="button"
      className={cls("xray-toggle", on && "on")}
      aria-pressed={on}
      disabled={disabled}
      onClick={onClick}
      data-testid={testId}
    >
      <span className={cls("xray-toggle-dot", on && "on")} />
      {label}
    </button>
  );
}

export function ConnPill({ ok, label }: { ok: boolean; label: string }) {
  return (
    <span className={cls("feature-conn-pill", ok ? "ok" : "bad")}>
      <span className="feature-conn-dot" />
      {label}
    </span>
  );
}

export type Tone = "accent" | "good" | "mute";

export function StatCard({
  label,
  value,
  tone,
  name,
  sub,
  testId,
}: {
  label: string;
  value: ReactNode;
  tone: Tone;
  name?: boolean;
  sub?: string | null;
  testId?: string;
}) {
  return (
    <div className="feature-stat-card" data-testid={testId}>
      <div className="feature-stat-label">{label}</div>
      <div className="feature-stat-row">
        <span className={cls("feature-stat-value", `tone-${tone}`, name && "feature-stat-name")}>{value}</span>
      </div>
      {sub && <div className="feature-stat-sub">{sub}</div>}
    </div>
  );
}
