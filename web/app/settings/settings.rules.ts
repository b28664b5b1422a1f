// Rules of the settings screen that are not layout.
import type { Cs2Info, HlaeInfo, InstallationStatus } from "../../core/native/game";

export interface NumberLimits {
  min: number;
  max: number;
}

export const PORT_LIMITS: NumberLimits = { min: 1024, max: 65535 };
/** A game window size: any whole number of pixels a screen can have. */
export const RESOLUTION_LIMITS: NumberLimits = { min: 1, max: 32767 };

/** The value a number field's text stores, or null when it is no whole number within the limits. */
export function numberToStore(text: string, limits: NumberLimits): number | null {
  const t = text.trim();
  if (!/^[+-]?\d+$/.test(t)) return null;
  const n = Number(t);
  if (!Number.isSafeInteger(n) || n < limits.min || n > limits.max) return null;
  return n;
}

/** The map pool after adding the field's text, or null when the field only needs clearing. */
export function addMap(pool: readonly string[], text: string): string[] | null {
  const name = text.trim().toLowerCase();
  if (name === "" || pool.includes(name)) return null;
  return [...pool, name];
}

/** Line numbers the editor's gutter shows: at least ten, else one per line of the text. */
export function gutterLines(text: string): number {
  return Math.max(10, text.split("\n").length);
}

export interface Detection {
  cs2: Cs2Info | null;
  hlae: HlaeInfo | null;
  status: InstallationStatus | null;
}

/** The two installs need the game's cfg folder. */
export function canInstall(d: Detection, busy: boolean): boolean {
  return !busy && !!d.cs2?.cfg_dir;
}

/** The test launch needs the game, its cfg folder and HLAE. */
export function canLaunch(d: Detection, busy: boolean): boolean {
  return !busy && !!d.cs2?.exe_path && !!d.cs2?.cfg_dir && !!d.hlae?.exe_path;
}

/**
 * Which installed files still carry the old game-state port after it changed: the GSI cfg, the
 * mirv script (with its cfg). Nothing is offered while nothing is installed or the port is unchanged.
 */
export function reinstallAfterPortChange(
  status: InstallationStatus | null,
  oldPort: number,
  newPort: number,
): { gsi: boolean; bridge: boolean } | null {
  if (!status || oldPort === newPort) return null;
  const gsi = status.gsi_cfg_installed;
  const bridge = status.mjs_installed;
  return gsi || bridge ? { gsi, bridge } : null;
}
