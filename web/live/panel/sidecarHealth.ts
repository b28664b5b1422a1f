// Whether the sidecar answers, and what is wrong when it does not: the one watch behind every
// sidecar screen's notice and the dashboard's. Each poll asks the port's status (with its
// time-out) and the program's own word on its sidecar; one poll serves every screen that shows
// it, and runs while one is shown.
import { useSyncExternalStore } from "react";
import { sidecarState } from "../../core/native/sidecar";
import { onSidecarPort, probeSidecar, sidecarPort, type StatusProbe } from "../../core/sidecar";

export const HEALTH_POLL_MS = 2000;
export const SUPERVISION_POLL_MS = 1000;

/** The program's word on its sidecar (`sidecar_state`). */
export type SupervisionState = {
  running: boolean;
  failures: number;
  retryInMs: number | null;
  /** Its child is not running and something else accepts connections on its port. */
  portHeld: boolean;
  /** Its last child ended because it could not listen on its port or the memory reader's. */
  cannotListen: boolean;
};

/** The members of a `sidecar_state` reply, each of the wrong type dropped; null for no object. */
export function supervisionState(reply: unknown): SupervisionState | null {
  if (typeof reply !== "object" || reply === null || Array.isArray(reply)) return null;
  const r = reply as Record<string, unknown>;
  const whole = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? Math.floor(v) : null);
  return {
    running: r.running === true,
    failures: whole(r.failures) ?? 0,
    retryInMs: whole(r.retryInMs),
    portHeld: r.portHeld === true,
    cannotListen: r.cannotListen === true,
  };
}

export type SidecarNoticeKind =
  | { kind: "answers" }
  /** `seconds`: the wait before the program's next start, null when none is waited for. */
  | { kind: "held"; port: number; seconds: number | null }
  | { kind: "cannotListen"; port: number; seconds: number | null }
  | { kind: "hung" }
  | { kind: "retrying"; seconds: number; attempt: number }
  | { kind: "starting" }
  | { kind: "unknown" };

/**
 * What the notice says, from what answered on the port (null before the first try) and the
 * program's word on its sidecar: nothing while the sidecar answers; that another program holds
 * the port when something else answers there, or the program finds it taken; that it does not
 * answer when a request went unanswered; that it could not listen when its last start ended so;
 * else the wait before the program's next start, or that it started it and waits for an answer,
 * or only that it does not answer. A held port or one it cannot listen on also says the wait.
 */
export function sidecarNotice(
  probe: StatusProbe["kind"] | null,
  sup: SupervisionState | null,
  port: number,
): SidecarNoticeKind {
  const seconds = sup?.retryInMs != null ? Math.max(1, Math.ceil(sup.retryInMs / 1000)) : null;
  if (probe === null) return { kind: "answers" };
  if (probe === "foreign" || sup?.portHeld) return { kind: "held", port, seconds };
  if (probe === "ok") return { kind: "answers" };
  if (probe === "timeout") return { kind: "hung" };
  if (!sup) return { kind: "unknown" };
  if (sup.cannotListen && !sup.running) return { kind: "cannotListen", port, seconds };
  if (seconds !== null) return { kind: "retrying", seconds, attempt: Math.max(1, sup.failures) };
  if (sup.running) return { kind: "starting" };
  return { kind: "unknown" };
}

/** How the watch reaches the sidecar and the program; replaced in tests. */
export interface HealthReads {
  probe: () => Promise<StatusProbe>;
  supervision: () => Promise<unknown>;
}

const realReads: HealthReads = { probe: probeSidecar, supervision: sidecarState };

const ANSWERS: SidecarNoticeKind = { kind: "answers" };

export class SidecarHealth {
  private current: SidecarNoticeKind = ANSWERS;
  private listeners = new Set<() => void>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private generation = 0;
  private unPort: (() => void) | null = null;

  constructor(private readonly reads: HealthReads = realReads) {}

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

  /** Asks at once, as when a connection to the sidecar was just lost, instead of at the next poll. */
  recheck = () => {
    if (this.listeners.size === 0) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    void this.poll(++this.generation);
  };

  private stop() {
    this.generation++;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.unPort?.();
    this.unPort = null;
  }

  private async poll(gen: number) {
    // Both at once: the program's word counts also while something answers on the port.
    const [probe, reply] = await Promise.all([this.reads.probe(), this.reads.supervision().catch(() => null)]);
    if (gen !== this.generation) return;
    const notice = sidecarNotice(probe.kind, supervisionState(reply), sidecarPort());
    this.set(notice);
    const calm = notice.kind === "answers";
    this.timer = setTimeout(() => void this.poll(gen), calm ? HEALTH_POLL_MS : SUPERVISION_POLL_MS);
  }
}

const health = new SidecarHealth();

/** Asks the shared watch again now (a screen's connection to the sidecar closed). */
export const recheckSidecarHealth = () => health.recheck();

/** The notice's kind, shared by every screen that shows it. */
export function useSidecarHealth(): SidecarNoticeKind {
  return useSyncExternalStore(health.subscribe, health.get);
}
