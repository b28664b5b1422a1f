// Whether the sidecar answers, and what the program does about it when it does not: the one
// watch behind every sidecar screen's notice. One poll serves every screen that shows it; it
// runs while one is shown.
import { useSyncExternalStore } from "react";
import { sidecarState } from "../../core/native/sidecar";
import { getSidecarStatus, onSidecarPort } from "../../core/sidecar";

export const HEALTH_POLL_MS = 2000;
export const SUPERVISION_POLL_MS = 1000;

/** The program's word on its sidecar (`sidecar_state`). */
export type SupervisionState = { running: boolean; failures: number; retryInMs: number | null };

/** The members of a `sidecar_state` reply, each of the wrong type dropped; null for no object. */
export function supervisionState(reply: unknown): SupervisionState | null {
  if (typeof reply !== "object" || reply === null || Array.isArray(reply)) return null;
  const r = reply as Record<string, unknown>;
  const whole = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? Math.floor(v) : null);
  return { running: r.running === true, failures: whole(r.failures) ?? 0, retryInMs: whole(r.retryInMs) };
}

export type SidecarNoticeKind =
  | { kind: "answers" }
  | { kind: "retrying"; seconds: number; attempt: number }
  | { kind: "starting" }
  | { kind: "unknown" };

/**
 * What the notice says: nothing while the sidecar answers (or before the first answer); the
 * wait before the program's next start; that it started it and waits for an answer; else only
 * that it does not answer.
 */
export function sidecarNotice(answers: boolean | null, sup: SupervisionState | null): SidecarNoticeKind {
  if (answers !== false) return { kind: "answers" };
  if (!sup) return { kind: "unknown" };
  if (sup.retryInMs !== null)
    return {
      kind: "retrying",
      seconds: Math.max(1, Math.ceil(sup.retryInMs / 1000)),
      attempt: Math.max(1, sup.failures),
    };
  if (sup.running) return { kind: "starting" };
  return { kind: "unknown" };
}

const ANSWERS: SidecarNoticeKind = { kind: "answers" };

class SidecarHealth {
  private current: SidecarNoticeKind = ANSWERS;
  private listeners = new Set<() => void>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private generation = 0;
  private unPort: (() => void) | null = null;

  get = () => this.current;

  subscribe = (l: () => void) => {
    this.listeners.add(l);
    if (this.listeners.size === 1) this.start();
    return () => {
      this.listeners.delete(l);
      if (this.listeners.size === 0) this.stop();
    };
  };

  private set(next: SidecarNoticeKind) {
    if (JSON.stringify(next) === JSON.stringify(this.current)) return;
    this.current = next;
    for (const l of [...this.listeners]) l();
  }

  private start() {
    // A new port is asked at once; what was said of the old one no longer holds.
    this.unPort = onSidecarPort(() => {
      this.stop();
      this.set(ANSWERS);
      if (this.listeners.size > 0) this.start();
    });
    void this.poll(++this.generation);
  }

  private stop() {
    this.generation++;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.unPort?.();
    this.unPort = null;
  }

  private async poll(gen: number) {
    const answers = (await getSidecarStatus()) !== null;
    const sup = answers ? null : supervisionState(await sidecarState().catch(() => null));
    if (gen !== this.generation) return;
    this.set(sidecarNotice(answers, sup));
    this.timer = setTimeout(() => void this.poll(gen), answers ? HEALTH_POLL_MS : SUPERVISION_POLL_MS);
  }
}

const health = new SidecarHealth();

/** The notice's kind, shared by every screen that shows it. */
export function useSidecarHealth(): SidecarNoticeKind {
  return useSyncExternalStore(health.subscribe, health.get);
}
