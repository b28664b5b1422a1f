// Small controls of the settings screen: section frame, row, toggle, number field, badge, path.
import { useEffect, useState, type ReactNode } from "react";
import { Check, X } from "lucide-react";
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
 * A number field that keeps the typed text and commits on blur or Enter, storing only a whole
 * number within its limits; other text goes back to the stored value.
 */
export function NumberField({
  value,
  limits,
  onCommit,
  label,
}: {
  value: number;
  limits: NumberLimits;
  /** Returning false refuses the number: the field goes back to the stored value. */
  onCommit: (n: number) => boolean | void;
  label: string;
}) {
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  const commit = () => {
    const n = numberToStore(text, limits);
    if (n === null) setText(String(value));
    else if (n === value || onCommit(n) === false) setText(String(value));
  };
  return (
    <input
      className="settings-input settings-input-num"
      type="number"
      inputMode="numeric"
      aria-label={label}
      min={limits.min}
      max={limits.max}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === "Enter") commit();
      }}
    />
  );
}
