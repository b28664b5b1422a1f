import { REGION_COLORS } from "./countries";
import "./flags.css";
import "./widgets.css";

export interface FlagProps {
  /** Country or region code, any case. */
  code: string;
  /** Width in pixels. */
  size?: number;
  rounded?: boolean;
  className?: string;
}

const STROKE = "#ffffffaa";

/** Box height of a flag picture: three quarters of the width, to the nearest pixel (halves up). */
export function flagBoxHeight(size: number): number {
  return Math.round(size * 0.75);
}

/** A region's drawn globe badge, or a country's (or Europe's) flag picture. */
export function Flag({ code, size = 16, rounded = true, className }: FlagProps) {
  const upper = (code ?? "").toUpperCase();
  const color = REGION_COLORS[upper];
  if (color) {
    return (
      <svg
        className={["mokrel-flag", className].filter(Boolean).join(" ")}
        width={size}
        height={size * 0.75}
        viewBox="0 0 24 18"
        role="img"
        aria-label={upper}
      >
        <rect width="24" height="18" rx={rounded ? 2 : 0} fill={color} />
        <circle cx="12" cy="9" r="6" fill="none" stroke={STROKE} strokeWidth="0.7" />
        <ellipse cx="12" cy="9" rx="3" ry="6" fill="none" stroke={STROKE} strokeWidth="0.6" />
        <line x1="6" y1="9" x2="18" y2="9" stroke={STROKE} strokeWidth="0.6" />
        <line x1="12" y1="3" x2="12" y2="15" stroke={STROKE} strokeWidth="0.6" />
      </svg>
    );
  }
  return (
    <span
      className={["mokrel-flag", "fi", `fi-${upper.toLowerCase()}`, rounded && "rounded", className]
        .filter(Boolean)
        .join(" ")}
      style={{ width: size, height: flagBoxHeight(size) }}
      role="img"
      aria-label={upper}
    />
  );
}
