import { useTranslation } from "react-i18next";
import "./StatusBadge.css";

export type BadgeStatus =
  "live" | "scheduled" | "completed" | "running" | "upcoming" | "active" | "installed" | "available";

/** Colour and whether the dot pulses, by status; the label is the status's text in `common`. */
export const BADGE_STYLES: Readonly<Record<BadgeStatus, { color: string; pulse: boolean }>> = Object.freeze({
  live: { color: "var(--bad)", pulse: true },
  scheduled: { color: "var(--info)", pulse: false },
  completed: { color: "var(--text-mute)", pulse: false },
  running: { color: "var(--good)", pulse: true },
  upcoming: { color: "var(--info)", pulse: false },
  active: { color: "var(--good)", pulse: true },
  installed: { color: "var(--info)", pulse: false },
  available: { color: "var(--text-mute)", pulse: false },
});

/** A small pill with a coloured dot naming a status. */
export function StatusBadge({ status }: { status: BadgeStatus }) {
  const { t } = useTranslation("common");
  const known = status in BADGE_STYLES ? status : "available";
  const s = BADGE_STYLES[known];
  return (
    <span
      className={`mokbadge${s.pulse ? " pulse" : ""}`}
      style={{ ["--badge" as string]: s.color }}
      data-status={status}
    >
      <span className="mokbadge-dot" aria-hidden="true" />
      {t(`status.${known}`)}
    </span>
  );
}
