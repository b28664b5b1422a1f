import { useTranslation } from "react-i18next";
import "./StatusBadge.css";

export type BadgeStatus =
  "live" | "scheduled" | "completed" | "running" | "upcoming" | "active" | "installed" | "available";

// Whether the dot pulses, by status; the colour is the status's class in StatusBadge.css (a
// custom property set inline on every badge was memory this web view kept after the badge was
// gone), and the label is the status's text in `common`.
const PULSES: Readonly<Record<BadgeStatus, boolean>> = Object.freeze({
  live: true,
  scheduled: false,
  completed: false,
  running: true,
  upcoming: false,
  active: true,
  installed: false,
  available: false,
});

/** A small pill with a coloured dot naming a status. */
export function StatusBadge({ status }: { status: BadgeStatus }) {
  const { t } = useTranslation("common");
  const known: BadgeStatus = Object.hasOwn(PULSES, status) ? status : "available";
  return (
    <span className={`mokbadge is-${known}${PULSES[known] ? " pulse" : ""}`} data-status={status}>
      <span className="mokbadge-dot" aria-hidden="true" />
      {t(`status.${known}`)}
    </span>
  );
}
