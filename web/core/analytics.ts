// Usage events: a queue in memory, sent to the account service in batches while the operator
// allows it. Nothing is sent before the privacy setting has been read, and nothing at all when it
// is off.
import { apiFetch } from "./account/api";
import { getDeviceId } from "./native/services";
import { getAppVersion } from "./native/app";
import { getSettings } from "./settings";

export interface UsageEvent {
  name: string;
  ts: number;
  props?: Record<string, unknown>;
}

export type OsName = "windows" | "macos" | "linux" | "unknown";

export interface AnalyticsContext {
  appVersion: string | null;
  os: OsName;
  deviceId: string | null;
}

export const BATCH_SIZE = 20;
export const BATCH_DELAY_MS = 8000;

/** The operating system named by a user-agent text. */
export function detectOs(userAgent: string): OsName {
  const ua = userAgent.toLowerCase();
  if (ua.includes("windows")) return "windows";
  if (ua.includes("mac os x") || ua.includes("macintosh")) return "macos";
  if (ua.includes("linux") || ua.includes("x11")) return "linux";
  return "unknown";
}

export interface AnalyticsDeps {
  /** Reads the stored `analyticsEnabled` setting. */
  readSetting(): Promise<unknown>;
  send(body: { context: AnalyticsContext; events: UsageEvent[] }): Promise<unknown>;
  appVersion(): Promise<string>;
  deviceId(): Promise<string | null>;
  userAgent(): string;
  now(): number;
  onBeforeUnload(handler: () => void): void;
}

/** One sender over its outside world; the page uses the instance below. */
export function createAnalytics(deps: AnalyticsDeps) {
  let queue: UsageEvent[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  let enabled = true;
  // Until the setting has been read (or the operator has chosen), events wait in the queue and
  // nothing is sent; a send asked for meanwhile happens once sending turns out allowed.
  let settled = false;
  let sendWanted = false;
  let initStarted = false;
  let context: Promise<AnalyticsContext> | null = null;

  const getContext = () =>
    (context ??= Promise.all([
      deps.appVersion().then(
        (v) => v,
        () => null,
      ),
      deps.deviceId().then(
        (v) => v,
        () => null,
      ),
    ]).then(([appVersion, deviceId]) => ({ appVersion, os: detectOs(deps.userAgent()), deviceId })));

  function flushEvents(): void {
    if (!settled) {
      sendWanted = queue.length > 0;
      return;
    }
    if (!enabled || queue.length === 0) return;
    const events = queue;
    queue = [];
    void (async () => {
      try {
        await deps.send({ context: await getContext(), events });
      } catch {
        // A lost batch is not retried.
      }
    })();
  }

  function trackEvent(name: string, props?: Record<string, unknown>): void {
    if (!enabled) return;
    const ev: UsageEvent = props === undefined ? { name, ts: deps.now() } : { name, ts: deps.now(), props };
    queue.push(ev);
    if (queue.length >= BATCH_SIZE) {
      flushEvents();
    } else if (timer === null) {
      timer = setTimeout(() => {
        timer = null;
        flushEvents();
      }, BATCH_DELAY_MS);
    }
  }

  function settle(flag: boolean): void {
    settled = true;
    enabled = flag;
    if (!flag) {
      queue = [];
      sendWanted = false;
      return;
    }
    if (sendWanted || queue.length >= BATCH_SIZE) {
      sendWanted = false;
      flushEvents();
    }
  }

  function setAnalyticsEnabled(flag: boolean): void {
    settle(flag);
  }

  async function initAnalytics(): Promise<void> {
    if (initStarted) return;
    initStarted = true;
    let stored: unknown = true;
    try {
      stored = await deps.readSetting();
    } catch {
      // An unreadable setting keeps the default: on.
    }
    // The operator's own choice, made while the file was being read, wins.
    if (!settled) settle(stored !== false);
    if (enabled) deps.onBeforeUnload(() => flushEvents());
    trackEvent("app_open");
  }

  return { initAnalytics, trackEvent, setAnalyticsEnabled, flushEvents };
}

const analytics = createAnalytics({
  readSetting: async () => (await getSettings()).analyticsEnabled,
  send: (body) => apiFetch("/analytics/events", { body, skipRefresh: true }),
  appVersion: getAppVersion,
  deviceId: getDeviceId,
  userAgent: () => (typeof navigator === "undefined" ? "" : navigator.userAgent),
  now: () => Date.now(),
  onBeforeUnload: (handler) => window.addEventListener("beforeunload", handler),
});

export const { initAnalytics, setAnalyticsEnabled, flushEvents } = analytics;

export type UsageProps = Record<string, unknown>;
type Sink = (name: string, props?: UsageProps) => void;
let sink: Sink | null = null;

/** Queues a usage event; never fails and returns at once. */
export function trackEvent(name: string, props?: UsageProps): void {
  try {
    (sink ?? analytics.trackEvent)(name, props);
  } catch {
    // Usage events never reach the operator.
  }
}

/**
 * Hands every event to `next` instead of the queue, or (null) back to the queue; the tests of
 * the modules that queue events read them here.
 */
export function setUsageSink(next: Sink | null): void {
  sink = next;
}
