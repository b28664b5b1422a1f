// A stand-in for the sidecar's HTTP endpoints in screen tests: `fetch` to 127.0.0.1:9940 is
// answered by handlers keyed "METHOD /path" (GET /status as the sidecar's own status unless
// given); every request is recorded with its parsed body.
import { vi } from "vitest";

export type SidecarHandler = (body: unknown, url: URL) => unknown | Promise<unknown>;

export interface SidecarCall {
  key: string;
  body: unknown;
  url: URL;
}

/** A handler's result for a sidecar that accepts the request and never answers it. */
export const never = (): Promise<never> => new Promise(() => {});

/** A reply with a status other than 200; any other handler result is a 200 JSON reply. */
export class Reply {
  constructor(
    readonly status: number,
    readonly body: unknown = {},
  ) {}
}

/** The sidecar's own status, which its watch asks before a screen's read; a test may give its own. */
export const OUR_STATUS = { service: "tavrel", port: 9940, subscribers: 0, mirv: { connected: false }, posts: 0 };

export function installFakeSidecar(given: Record<string, SidecarHandler>) {
  const routes: Record<string, SidecarHandler> = { "GET /status": () => OUR_STATUS, ...given };
  const calls: SidecarCall[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: string, init?: RequestInit) => {
      const url = new URL(input);
      const key = `${init?.method ?? "GET"} ${url.pathname}`;
      let body: unknown = init?.body;
      if (typeof body === "string") {
        try {
          body = JSON.parse(body);
        } catch {
          /* kept as text */
        }
      }
      calls.push({ key, body, url });
      const h = routes[key];
      if (!h) throw new TypeError("Load failed");
      // As the web view's fetch does, an abort (a time-out, a cancelled query) ends the request.
      const signal = init?.signal;
      const aborted = new Promise<never>((_, reject) => {
        if (signal?.aborted) reject(signal.reason);
        signal?.addEventListener("abort", () => reject(signal.reason), { once: true });
      });
      const out = await Promise.race([h(body, url), aborted]);
      const r = out instanceof Reply ? out : new Reply(200, out);
      return new Response(JSON.stringify(r.body), {
        status: r.status,
        headers: { "Content-Type": "application/json" },
      });
    }),
  );
  return {
    calls,
    routes,
    count: (key: string) => calls.filter((c) => c.key === key).length,
    bodies: (key: string) => calls.filter((c) => c.key === key).map((c) => c.body),
  };
}
