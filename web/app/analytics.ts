// Usage events. The sending queue is started by the boot; until a sink is set, events are dropped.

export type UsageProps = Record<string, unknown>;
type Sink = (name: string, props?: UsageProps) => void;

let sink: Sink | null = null;
let enabled = true;

/** Queues a named usage event; never fails and returns at once. */
export function trackEvent(name: string, props?: UsageProps): void {
  if (!enabled) return;
  try {
    sink?.(name, props);
  } catch {
    // Usage events never reach the operator.
  }
}

/** Sets where `trackEvent` hands its events (the queue and sender of the boot). */
export function setUsageSink(next: Sink | null): void {
  sink = next;
}

/** Switches usage events on or off; while off, events are dropped. */
export function setAnalyticsEnabled(on: boolean): void {
  enabled = on;
}
