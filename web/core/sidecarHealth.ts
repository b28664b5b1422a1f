// Whether the sidecar answers, and what is wrong when it does not: the one watch of the whole
// page behind every sidecar screen's notice, the dashboard's status and the shell's banners.
// Each poll asks the port's status (with its time-out; the page's only status request) and the
// program's own word on its sidecar; it is one query of the page's cache, which serves every
// screen and is polled while one shows it.
// A screen's own read asks the watch first (`sidecarAnswering`): while something else holds the
// port, or the sidecar does not answer, the read is not sent and the screen keeps what it shows.
import { useSyncExternalStore } from "react";
import { sidecarState } from "./native/sidecar";
import { onSidecarPort, probeSidecar, sidecarPort, type SidecarStatus, type StatusProbe } from "./sidecar";
import { Failure } from "./codedFailure";
import { QueryObserver, type Query, type QueryClient } from "@tanstack/react-query";
import { queryKeys } from "./query/keys";
import { makeQueryClient, queryClient } from "./query/queryClient";

export const HEALTH_POLL_MS = 1500;
export const SUPERVISION_POLL_MS = 1000;
/** A status answered later than this counts as the sidecar answering slowly (it takes milliseconds). */
export const SLOW_MS = 1000;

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
  /** It answers, seconds late. */
  | { kind: "slow" }
  | { kind: "retrying"; seconds: number; attempt: number }
  | { kind: "starting" }
  | { kind: "unknown" };

/**
 * What the notice says, from what answered on the port (null before the first try) and the
 * program's word on its sidecar: nothing while the sidecar answers; that another program holds
 * the port when something else answers there, or the program finds it taken; that it answers
 * slowly when its status came seconds late; that it does not answer when a request went unanswered; that it could not listen when its last start ended so;
 * else the wait before the program's next start, or that it started it and waits for an answer,
 * or only that it does not answer. A held port or one it cannot listen on also says the wait.
 */
/** What answered on the port: the probe's kind, an answer given late as "slow". */
export type Answer = StatusProbe["kind"] | "slow";

export const answerOf = (p: StatusProbe): Answer => (p.kind === "ok" && p.ms >= SLOW_MS ? "slow" : p.kind);

export function sidecarNotice(probe: Answer | null, sup: SupervisionState | null, port: number): SidecarNoticeKind {
  const seconds = sup?.retryInMs != null ? Math.max(1, Math.ceil(sup.retryInMs / 1000)) : null;
  if (probe === null) return { kind: "answers" };
  if (probe === "foreign" || sup?.portHeld) return { kind: "held", port, seconds };
  if (probe === "ok") return { kind: "answers" };
  if (probe === "slow") return { kind: "slow" };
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

/** What the watch last found: the notice, the status when ours answered, and when it asked. */
export interface HealthView {
  notice: SidecarNoticeKind;
  /** What answered on the port: the sidecar itself ("ok", "slow") whoever started it. */
  answer: Answer | null;
  status: SidecarStatus | null;
  /** When the poll behind this verdict was sent (performance.now()); null before the first. */
  askedAt: number | null;
}

const FIRST: HealthView = { notice: ANSWERS, answer: null, status: null, askedAt: null };

/** The watch's query: the sidecar's status on its current port, with the program's word on it. */
export const healthKey = (port: number) => queryKeys.sidecar.of("status", String(port));
const HEALTH_AREA = [...queryKeys.sidecar.all, "status"];

/**
 * The watch: one query of the sidecar's status, polled while a screen shows it (every
 * HEALTH_POLL_MS while it answers, every SUPERVISION_POLL_MS while it does not, counted from the
 * last answer) and asked at once when a screen's connection was lost. The cache shares what did
 * not change with what it held, so the notice keeps its identity while only the status changes.
 */
export class SidecarHealth {
  private view: HealthView = FIRST;
  private listeners = new Set<() => void>();
  private observer: QueryObserver<HealthView> | null = null;
  private unObserve: (() => void) | null = null;
  private unPort: (() => void) | null = null;

  constructor(
    private readonly reads: HealthReads = realReads,
    private readonly now: () => number = () => performance.now(),
    private readonly client: QueryClient = makeQueryClient(),
  ) {}

  /** The notice; the same object until what it says changes. */
  get = () => this.view.notice;
  /** The sidecar's last status, null until it answered and while it does not. */
  status = () => this.view.status;
  /** The whole verdict. */
  current = () => this.view;

  subscribe = (l: () => void) => {
    this.listeners.add(l);
    if (this.listeners.size === 1) this.start();
    return () => {
      this.listeners.delete(l);
      if (this.listeners.size === 0) this.stop();
    };
  };

  private options() {
    return {
      queryKey: healthKey(sidecarPort()),
      queryFn: () => this.poll(),
      refetchInterval: (q: Query<HealthView>) =>
        (q.state.data?.notice.kind ?? "answers") === "answers" ? HEALTH_POLL_MS : SUPERVISION_POLL_MS,
      // The banners and the overlay windows depend on it while this window is hidden too.
      refetchIntervalInBackground: true,
      staleTime: 0,
      gcTime: 0,
      retry: false,
      notifyOnChangeProps: ["data" as const],
    };
  }

  private take(next: HealthView | undefined) {
    if (next === undefined || next === this.view) return;
    this.view = next;
    for (const l of [...this.listeners]) l();
  }

  private start() {
    // A new port is asked at once; what was said of the old one no longer holds.
    this.unPort = onSidecarPort(() => {
      this.stop();
      this.view = FIRST;
      for (const l of [...this.listeners]) l();
      if (this.listeners.size > 0) this.start();
    });
    this.observer = new QueryObserver<HealthView>(this.client, this.options());
    this.unObserve = this.observer.subscribe((r) => this.take(r.data));
  }

  /** Asks at once, as when a connection to the sidecar was just lost, instead of at the next poll. */
  recheck = () => {
    if (this.listeners.size === 0) return;
    void this.askNow();
  };

  /**
   * Asks now and gives the verdict of this very poll (not one sent before the call, but for the
   * first, which is waited for). While a screen shows the watch, its polls go on from here.
   */
  askNow = async (): Promise<HealthView> => {
    const options = this.options();
    const query = this.client.getQueryCache().build(this.client, options);
    const view = await query.fetch(options, { cancelRefetch: true });
    this.take(query.state.data ?? view);
    return this.view;
  };

  /** The verdict: the watch's last while a screen shows it, else one asked now. */
  verdict = async (): Promise<HealthView> => {
    if (this.listeners.size === 0) return this.askNow();
    if (this.view.askedAt !== null) return this.view;
    // The watch's first poll, under way.
    this.take(await this.client.fetchQuery({ ...this.options(), staleTime: Infinity }));
    return this.view;
  };

  private stop() {
    // What it found holds no longer once nobody watches: the next start asks afresh.
    this.view = { ...this.view, askedAt: null };
    this.unObserve?.();
    this.unObserve = null;
    this.observer?.destroy();
    this.observer = null;
    void this.client.cancelQueries({ queryKey: HEALTH_AREA });
    this.client.removeQueries({ queryKey: HEALTH_AREA });
    this.unPort?.();
    this.unPort = null;
  }

  private async poll(): Promise<HealthView> {
    const askedAt = this.now();
    // Both at once: the program's word counts also while something answers on the port.
    const [probe, reply] = await Promise.all([this.reads.probe(), this.reads.supervision().catch(() => null)]);
    return {
      notice: sidecarNotice(answerOf(probe), supervisionState(reply), sidecarPort()),
      answer: answerOf(probe),
      status: probe.kind === "ok" ? probe.status : null,
      askedAt,
    };
  }
}

const health = new SidecarHealth(realReads, undefined, queryClient);

/** Asks the shared watch again now (a screen's connection to the sidecar closed). */
export const recheckSidecarHealth = () => health.recheck();

/** Asks the shared watch now and gives its fresh verdict. */
export const askSidecarHealth = () => health.askNow();

/** The wait between the two looks of `sidecarQuiet`. */
export const QUIET_LOOK_MS = 1000;

/**
 * True when the sidecar is known to answer now and to have taken no game post for a while: two
 * polls asked from here on, QUIET_LOOK_MS apart, both answered in time by ours with the same
 * count of posts. A feed that fell silent is the game's only then; a sidecar that was stopped
 * and runs again for a moment, or answers late, is not taken for a silent game.
 */
export async function sidecarQuiet(
  ask: () => Promise<HealthView> = askSidecarHealth,
  wait: (ms: number) => Promise<void> = (ms) => new Promise((r) => setTimeout(r, ms)),
): Promise<boolean> {
  const first = await ask();
  if (first.answer !== "ok" || !first.status) return false;
  await wait(QUIET_LOOK_MS);
  const second = await ask();
  return second.answer === "ok" && second.status?.posts === first.status.posts;
}

/** The notice's kind, shared by every screen that shows it. */
export function useSidecarHealth(): SidecarNoticeKind {
  return useSyncExternalStore(health.subscribe, health.get);
}

/** The sidecar's last status, from the same watch (null while it does not answer as ours). */
export function useSidecarStatus(): SidecarStatus | null {
  return useSyncExternalStore(health.subscribe, health.status);
}

/**
 * True when the watch lets a screen's read go to the port: the sidecar itself answered there, if
 * slowly (also one the program did not start, which its notice calls a held port).
 */
export const letsReadsThrough = (a: Answer | null): boolean => a === "ok" || a === "slow";

/** A read not sent: the watch says the sidecar does not answer, or something else holds its port. */
export class SidecarUnavailableError extends Failure {
  override name = "SidecarUnavailableError";
  constructor(readonly notice: SidecarNoticeKind) {
    super("sidecar.unavailable", `not asked: the sidecar's watch says ${notice.kind}`);
  }
}

/**
 * Resolves when a read may go to the sidecar, and fails with a SidecarUnavailableError while the
 * watch says it may not; the watch is asked first when it has no verdict yet.
 */
export async function sidecarAnswering(): Promise<void> {
  const { notice, answer } = await health.verdict();
  if (!letsReadsThrough(answer)) throw new SidecarUnavailableError(notice);
}
