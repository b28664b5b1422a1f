import "./StatusBadge.css";

export type BadgeStatus = "live" | "scheduled" | "completed" | "running" | "upcoming" | "active" | "installed" | "available";

/** Colour, label (fixed English) and whether the dot pulses, by status. */
export const BADGE_STYLES: Readonly<Record<BadgeStatus, { color: string; label: string; pulse: boolean }>> = Object.freeze({
  live: { color: "var(--bad)", label: "LIVE", pulse: true },
  scheduled: { color: "var(--info)", label: "Scheduled", pulse: false },
  completed: { color: "var(--text-mute)", label: "Final", pulse: false },
  running: { color: "var(--good)", label: "Running", pulse: true },
  upcoming: { color: "var(--info)", label: "Upcoming", pulse: false },
  active: { color: "var(--good)", label: "Active", pulse: true },
  installed: { color: "var(--info)", label: "Installed", pulse: false },
  available: { color: "var(--text-mute)", label: "Available", pulse: false },
});

/** A small pill with a coloured dot naming a status. */
export function StatusBadge({ status }: { status: BadgeStatus }) {
  const s = BADGE_STYLES[status] ?? BADGE_STYLES.available;
  return (
    <span className={`mokbadge${s.pulse ? " pulse" : ""}`} style={{ ["--badge" as string]: s.color }} data-status={status}>
      <span className="mokbadge-dot" aria-hidden="true" />
      {s.label}
    </span>
  );
}
