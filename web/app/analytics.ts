// Usage events. The sending queue is started by the boot; until a sink is set, events are dropped.

export type UsageProps = Record<string, unknown>;
type Sink = (name: string, props?: UsageProps) => void;

let sink: Sink | null = null;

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

let enabled = true;

/** Switches usage events on or off; off also drops what is queued (the sink is told with null). */
export function setAnalyticsEnabled(on: boolean): void {
  enabled = on;
  onEnabledChange?.(on);
}

let onEnabledChange: ((on: boolean) => void) | null = null;

/** Lets the sender follow the switch (it drops its queue when switched off). */
export function onAnalyticsEnabledChange(fn: ((on: boolean) => void) | null): void {
  onEnabledChange = fn;
}

export function analyticsEnabled(): boolean {
  return enabled;
}
