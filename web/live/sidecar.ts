// The sidecar's status, read by the live screens.
import { sidecarPort, sidecarUrl } from "../core/sidecar";

export type SidecarStatus = { port?: unknown; subscribers?: unknown; mirv?: { connected?: unknown } } & Record<string, unknown>;

/** GET /status as JSON; null when the sidecar does not answer or the reply is not JSON. */
export async function getSidecarStatus(): Promise<SidecarStatus | null> {
  try {
    const r = await fetch(sidecarUrl("/status"));
    const body: unknown = await r.json();
    return typeof body === "object" && body !== null ? (body as SidecarStatus) : null;
  } catch {
    return null;
  }
}

/** The port the sidecar reports, the one it was started on without one. */
export const statusPort = (s: SidecarStatus | null | undefined): number => (typeof s?.port === "number" ? s.port : sidecarPort());
/** Its subscriber count, 0 without one. */
export const statusSubscribers = (s: SidecarStatus | null | undefined): number =>
  typeof s?.subscribers === "number" ? s.subscribers : 0;
