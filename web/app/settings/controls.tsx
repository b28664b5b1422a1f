// Small controls of the settings screen: section frame, row, toggle, number field, badge, path.
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Check, X } from "lucide-react";
import { useTypedDraft } from "../../ui/useTypedDraft";
import { numberToStore, type NumberLimits } from "./settings.rules";

export function Section({ title, hint, children }: { title: string; hint: string; children: ReactNode }) {
  return (
    <section className="settings-section">
      <h2 className="settings-section-title">{title}</h2>
      <p className="settings-section-hint">{hint}</p>
      <div className="settings-card">{children}</div>
    </section>
  );
}

export function Row({
  label,
  hint,
  children,
  wide,
}: {
  label?: string;
  hint?: string;
  children: ReactNode;
  wide?: boolean;
}) {
  return (
    <div className={`settings-row${wide ? " wide" : ""}`}>
      {!wide && (
        <div>
          <div className="settings-label">{label}</div>
          {hint && <div className="settings-hint">{hint}</div>}
        </div>
      )}
      <div className="settings-control">{children}</div>
    </div>
  );
}

export function Toggle({ on, label, onChange }: { on: boolean; label: string; onChange: (next: boolean) => void }) {
  return (
    <button
      type="button"
      className={`settings-toggle${on ? " on" : ""}`}
      aria-pressed={on}
      onClick={() => onChange(!on)}
    >
      <span className="settings-toggle-dot" aria-hidden="true" />
      {label}
    </button>
  );
}

export function Badge({ ok, label }: { ok: boolean; label: string }) {
  return (
    <span className={`settings-badge ${ok ? "ok" : "bad"}`}>
      {ok ? <Check size={11} aria-hidden="true" /> : <X size={11} aria-hidden="true" />}
      {label}
    </span>
  );
}

/** A row of an installation or an installed file: found or missing, its path, and an action. */
export function StatusRow({
  label,
  ok,
  okLabel,
  missingLabel,
  staleLabel,
  path,
  action,
}: {
  label: string;
  ok: boolean | undefined;
  okLabel: string;
  missingLabel: string;
  /** Given when the file is there but out of date: the badge says this instead. */
  staleLabel?: string;
  path: string;
  action?: ReactNode;
}) {
  const badge = staleLabel !== undefined ? staleLabel : ok ? okLabel : missingLabel;
  return (
    <Row label={label}>
      <div className="settings-detect">
        <Badge ok={!!ok && staleLabel === undefined} label={badge} />
        <PathBox path={path} />
        {action}
      </div>
    </Row>
  );
}

export function PathBox({ path }: { path: string }) {
  return (
    <code className="settings-path" title={path}>
      {path}
    </code>
  );
}

/**
 * A number field that keeps the typed text and commits it as `useTypedDraft` does, storing only a
 * whole number within its limits; other text goes back to the stored value and says the range.
 */
export function NumberField({
  value,
  limits,
  onCommit,
  label,
}: {
  value: number;
  limits: NumberLimits;
  /** Returning false refuses the number; the field shows the stored value again either way. */
  onCommit: (n: number) => boolean | void;
  label: string;
}) {
  const { t } = useTranslation("settings");
  // The text last refused, said beside the field until the next edit.
  const [refused, setRefused] = useState<string | null>(null);
  const { field } = useTypedDraft(String(value), (typed) => {
    const n = numberToStore(typed, limits);
    setRefused(n === null && typed.trim() !== String(value) ? typed.trim() : null);
    if (n !== null && n !== value) onCommit(n);
  });
  const input = (
    <input
      {...field}
      className="settings-input settings-input-num"
      type="number"
      inputMode="numeric"
      aria-label={label}
      min={limits.min}
      max={limits.max}
      onChange={(e) => {
        field.onChange(e);
        setRefused(null);
      }}
    />
  );
  return (
    <span className="settings-num-field">
      {input}
      {refused !== null && (
        <span className="settings-num-refused" role="alert">
          {t("numberRange", { typed: refused || "—", min: limits.min, max: limits.max, kept: value })}
        </span>
      )}
    </span>
  );
}
