// Rules of the profile screen that are not layout.
import { PASSWORD_MIN } from "../auth/auth.rules";
import { saidText, type Said } from "../../core/failures";
import type { Device } from "../../core/account/account";

export type { Device };

/** Which name a device row shows: "windows" when its browser text says so, else the generic one. */
export function deviceKind(ua: string | null | undefined): "windows" | "unknown" {
  return typeof ua === "string" && ua.toLowerCase().includes("windows") ? "windows" : "unknown";
}

export interface LastSeen {
  key: "devices.activeNow" | "devices.minutesAgo" | "devices.hoursAgo" | "devices.daysAgo";
  vars: { m?: number; h?: number; d?: number };
}

/** The hint of a device last seen at `lastSeen` (epoch ms), as seen at `now`. */
export function lastSeenHint(lastSeen: number, now: number): LastSeen {
  const m = Math.max(0, Math.floor((now - lastSeen) / 60000));
  if (m < 2) return { key: "devices.activeNow", vars: {} };
  if (m < 60) return { key: "devices.minutesAgo", vars: { m } };
  const h = Math.floor(m / 60);
  if (h < 24) return { key: "devices.hoursAgo", vars: { h } };
  return { key: "devices.daysAgo", vars: { d: Math.floor(h / 24) } };
}

/** The handle to send from the editor, or null when nothing changed (blanks aside). */
export function handleToSend(current: string, typed: string): string | null {
  const t = typed.trim();
  return t === current ? null : t;
}

/**
 * Why a new password cannot be sent yet, or null when it can; `current` is the current
 * password's field, undefined when the account has none.
 */
export function passwordProblem(next: string, confirm: string, current?: string): Said | null {
  if (current === "") return saidText("failures", "account.current_password_required");
  if (next.length < PASSWORD_MIN) return saidText("failures", "account.password_too_short");
  if (next !== confirm) return saidText("profile", "security.noMatch");
  return null;
}

/** The password-change body: the current password only when the account has one. */
export function passwordChangeBody(hasPassword: boolean, current: string, next: string) {
  return hasPassword ? { currentPassword: current, newPassword: next } : { newPassword: next };
}

/** True when removing `device` ends this machine's own sign-in. */
export function isThisMachine(device: Device, myDeviceId: string | null): boolean {
  return device.current === true && myDeviceId !== null && device.deviceId === myDeviceId;
}
