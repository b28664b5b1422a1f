// The x-ray screen's rules that are not layout: what is followed and in force, the stored copy
// and the source control's changes.

import type { XraySettings } from "./xrayClient";

export type { XraySettings };

export interface ColorHud {
  slug: string;
  name: string;
}

export const XRAY_COPY_KEY = "mokrel.xray.settings";

export interface XrayView {
  following: boolean;
  hudInForce: boolean;
  hudMissing: boolean;
  locked: boolean;
  followedName: string;
  /** The colours to show: those in force from the HUD when locked, else the manual ones. */
  ct: string;
  t: string;
}

export function xrayView(s: XraySettings, huds: readonly ColorHud[]): XrayView {
  const follow = s.followHud ?? null;
  const following = follow !== null;
  const fromHud = s.effective?.fromHud || "";
  const hudInForce = fromHud !== "";
  const locked = following && hudInForce;
  return {
    following,
    hudInForce,
    hudMissing: following && !hudInForce,
    locked,
    followedName: huds.find((h) => h.slug === fromHud)?.name ?? follow ?? "",
    ct: String((locked ? s.effective?.ctColor : s.ctColor) ?? "").toUpperCase(),
    t: String((locked ? s.effective?.tColor : s.tColor) ?? "").toUpperCase(),
  };
}

const NOT_KEPT = ["lastAppliedAt", "effective", "enabled"];

/**
 * The copy of a settings record to keep: without the sidecar's own `lastAppliedAt` and
 * `effective`, and without `enabled`, so handing the copy back never switches x-ray on.
 */
export function copyOf(s: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(s).filter(([k]) => !NOT_KEPT.includes(k)));
}

/** The stored copy to hand over, or null: missing, not JSON, JSON null or not an object is none. */
export function readCopy(text: string | null): Record<string, unknown> | null {
  if (text === null) return null;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const copy = copyOf(v as Record<string, unknown>);
  return Object.keys(copy).length > 0 ? copy : null;
}

/** Pressing Manual: always sent, even when already manual. */
export const manualPatch = (): Partial<XraySettings> => ({ followHud: null });

/** Pressing Follow HUD: the first listed HUD when not following yet; nothing otherwise. */
export function followPatch(
  view: Pick<XrayView, "following">,
  huds: readonly ColorHud[],
): Partial<XraySettings> | null {
  const first = huds[0];
  if (view.following || !first) return null;
  return { followHud: first.slug };
}
