// `fetch` with a limit: a server that accepts and never answers (a stopped process, a program
// that holds the port) fails the request with the caller's time-out error instead of leaving it
// open for as long as the engine waits.

/**
 * `fetch(url, init)`, given up after `timeoutMs` with the error `timedOut()` makes. The limit
 * keeps running while the caller reads the body (a body read it cuts fails with that error, or
 * a plain AbortError on older engines); aborting a request read in full does nothing. An abort
 * by the caller's own signal stays the caller's.
 */
export async function fetchWithin(
  url: string,
  init: RequestInit,
  timeoutMs: number,
  timedOut: () => Error,
): Promise<Response> {
  const ctl = new AbortController();
  const outer = init.signal;
  if (outer?.aborted) ctl.abort(outer.reason);
  else outer?.addEventListener("abort", () => ctl.abort(outer.reason), { once: true });
  let limit: Error | null = null;
  const timer = setTimeout(() => ctl.abort((limit = timedOut())), timeoutMs);
  try {
    return await fetch(url, { ...init, signal: ctl.signal });
  } catch (e) {
    clearTimeout(timer);
    throw limit ?? e;
  }
}
