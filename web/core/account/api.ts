// Requests to the account service: device headers and the bearer token (to the service's own
// origin only), one shared token refresh, and one retry after a 401.
import { getDeviceId, type EarlyAccountAnswer } from "../native/services";
import { alog } from "../log";
import { accountReplyFailure, ApiError, errorCode, errStr, markTransportFailure } from "../errors";
import { clearTokens, readTokens, writeTokens, type Tokens } from "./tokens";
import { fetchWithin } from "../fetchWithin";
import { filledText, open, replyOf, v } from "../replyShape";

declare const __MOKREL_API_BASE_URL__: string;

/** The account service's base address, without trailing "/". */
export function apiBaseUrl(base: string = __MOKREL_API_BASE_URL__): string {
  return base.replace(/\/+$/, "");
}

/** A path is appended to the base address; a text beginning with "http" is used as it is. */
export function resolveUrl(pathOrUrl: string): string {
  return pathOrUrl.startsWith("http") ? pathOrUrl : `${apiBaseUrl()}${pathOrUrl}`;
}

/** True when `url` lies on the account service's own origin (scheme, host and port). */
export function isAccountOrigin(url: string): boolean {
  try {
    return new URL(url).origin === new URL(apiBaseUrl()).origin;
  } catch {
    return false;
  }
}

export interface ApiOptions {
  /** "POST" when a body is given, else "GET". */
  method?: string;
  headers?: Record<string, string>;
  /** A text is sent as it is, anything else as its JSON text. */
  body?: unknown;
  /** Send no bearer token and never refresh. */
  skipAuth?: boolean;
  /** Send the bearer token but do not refresh on 401. */
  skipRefresh?: boolean;
  /**
   * The answer to this request that the program got as it started (the first check of the
   * stored sign-in): taken in place of sending it when it is for the same URL.
   */
  sentEarly?: Promise<EarlyAccountAnswer>;
}

async function tokensOrNull(): Promise<Tokens | null> {
  try {
    return await readTokens();
  } catch {
    return null;
  }
}

function hasHeader(h: Record<string, string>, name: string): boolean {
  const n = name.toLowerCase();
  return Object.keys(h).some((k) => k.toLowerCase() === n);
}

/** The request as sent: device headers and token only for the service's own origin. */
export function buildRequest(
  url: string,
  opts: ApiOptions,
  deviceId: string | null,
  accessToken: string | null,
): RequestInit {
  const headers: Record<string, string> = { ...(opts.headers ?? {}) };
  const hasBody = opts.body !== undefined;
  if (isAccountOrigin(url)) {
    headers["X-Mokrel-Device"] = "app";
    if (deviceId) headers["X-Mokrel-Device-Id"] = deviceId;
    if (accessToken && !opts.skipAuth) headers["Authorization"] = `Bearer ${accessToken}`;
  }
  if (hasBody && !hasHeader(headers, "Content-Type")) headers["Content-Type"] = "application/json";
  return {
    method: opts.method ?? (hasBody ? "POST" : "GET"),
    headers,
    body: !hasBody ? undefined : typeof opts.body === "string" ? opts.body : JSON.stringify(opts.body),
    credentials: "omit",
  };
}

/** How long an account request may take before the service counts as not answering. */
export const ACCOUNT_TIMEOUT_MS = 10_000;

/** An account request that got no answer within its limit (a hung or stopped service). */
export class AccountTimeoutError extends Error {
  override name = "AccountTimeoutError";
  constructor(readonly ms: number) {
    super(`the account service did not answer within ${Math.round(ms / 1000)} s`);
    // Also when the limit cuts the body's read, after `send` has returned.
    markTransportFailure(this);
  }
}

async function send(url: string, init: RequestInit): Promise<Response> {
  try {
    return await fetchWithin(url, init, ACCOUNT_TIMEOUT_MS, () => new AccountTimeoutError(ACCOUNT_TIMEOUT_MS));
  } catch (e) {
    markTransportFailure(e);
    throw e;
  }
}

// Statuses whose response has no body.
const NULL_BODY = new Set([204, 205]);

/**
 * The program's answer to the request for `url` as the response `send` would have given, or
 * its failure as `send` would have failed. Null when there is none for this URL (nothing sent
 * early, another address) or when the program's reply is not what the page's own request
 * would have got (a redirect, which the program does not follow, or no status): the request
 * then goes out here.
 */
async function earlyReply(early: Promise<EarlyAccountAnswer> | undefined, url: string): Promise<Response | null> {
  const answer = early ? await early : null;
  if (!answer || !("url" in answer) || answer.url !== url) return null;
  if ("error" in answer) {
    const e = answer.timedOut ? new AccountTimeoutError(ACCOUNT_TIMEOUT_MS) : new TypeError(answer.error);
    markTransportFailure(e);
    throw e;
  }
  const { status } = answer;
  if (status < 200 || (status >= 300 && status < 400) || status > 599) return null;
  return new Response(NULL_BODY.has(status) ? null : answer.body, { status });
}

// Who hears that the service refused the refresh token, so the sign-in has ended.
const sessionEndListeners = new Set<() => void>();

/** Calls `fn` whenever a refused refresh has cleared the stored sign-in; returns the unsubscribe. */
export function onSessionEnded(fn: () => void): () => void {
  sessionEndListeners.add(fn);
  return () => void sessionEndListeners.delete(fn);
}

async function endSession(): Promise<void> {
  await clearTokens().catch(() => {});
  for (const fn of [...sessionEndListeners]) fn();
}

/** `failure`: why the refresh got no new tokens while the stored ones are kept (the service not
 *  reached, or a reply that is not its answer); the request that needed them fails with it. */
type RefreshOutcome = { tokens: Tokens | null; failure?: unknown };

let refreshing: Promise<RefreshOutcome> | null = null;

// The service refusing the refresh token: a 400, 401 or 403 carrying one of its codes. Any other
// reply (a 5xx, a proxy's or portal's page, a 2xx without tokens) is not a refusal, and the
// sign-in is kept.
function refusalCode(status: number, body: unknown): string | null {
  if (status !== 400 && status !== 401 && status !== 403) return null;
  const code = errorCode(new ApiError(status, body), "");
  return code === "" ? null : code;
}

/** The refresh's answer: both tokens anew. */
const refreshedShape = open({ accessToken: filledText(), refreshToken: filledText() });

async function runRefresh(): Promise<RefreshOutcome> {
  const stored = await tokensOrNull();
  if (!stored?.refreshToken) return { tokens: null };
  const deviceId = await getDeviceId();
  const headers: Record<string, string> = { "Content-Type": "application/json", "X-Mokrel-Device": "app" };
  if (deviceId) headers["X-Mokrel-Device-Id"] = deviceId;
  let status: number;
  let body: unknown;
  try {
    const res = await send(`${apiBaseUrl()}/auth/refresh`, {
      method: "POST",
      headers,
      body: JSON.stringify({ refreshToken: stored.refreshToken }),
      credentials: "omit",
    });
    status = res.status;
    body = parseBody(await res.text());
  } catch (e) {
    markTransportFailure(e);
    alog("auth", `token refresh failed (network): ${errStr(e)} — keeping session, will retry`);
    return { tokens: null, failure: e };
  }
  const refused = refusalCode(status, body);
  if (refused !== null) {
    alog("auth", `token refresh rejected (HTTP ${status} ${refused}) — session cleared, user must sign in again`);
    await endSession();
    return { tokens: null };
  }
  const reply = status >= 200 && status <= 299 ? v.safeParse(refreshedShape, body) : null;
  if (!reply?.success) {
    alog("auth", `token refresh answered HTTP ${status} without new tokens — keeping session, will retry`);
    return { tokens: null, failure: accountReplyFailure(status) };
  }
  const tokens = { accessToken: reply.output.accessToken, refreshToken: reply.output.refreshToken };
  await writeTokens(tokens);
  alog("auth", "access token refreshed");
  return { tokens };
}

function refreshShared(): Promise<RefreshOutcome> {
  refreshing ??= runRefresh().finally(() => {
    refreshing = null;
  });
  return refreshing;
}

/** The one shared refresh: every caller during a running refresh gets its result. */
export async function refreshTokens(): Promise<Tokens | null> {
  return (await refreshShared()).tokens;
}

/**
 * Sends a request to the account service (or any absolute URL) and returns the response,
 * whatever its status. A 401 from the service gets one shared refresh and one retry. When that
 * refresh gets no new tokens without being refused (the service not reached, or a reply that is
 * not its answer), the request fails with that failure rather than with the 401, so that no
 * caller takes the service's silence or trouble for a refusal.
 */
export async function apiFetch(pathOrUrl: string, opts: ApiOptions = {}): Promise<Response> {
  const url = resolveUrl(pathOrUrl);
  const own = isAccountOrigin(url);
  // The program's answer is taken as it is: the device and the token are read only for a
  // request sent from here, or for the retry after a 401.
  const early = own ? await earlyReply(opts.sentEarly, url) : null;
  const done = (res: Response) => res.status !== 401 || !own || opts.skipAuth || opts.skipRefresh;
  if (early && done(early)) return early;
  // Both are read from the program: asked at once, not one after the other.
  const [deviceId, tokens] = await Promise.all([
    own ? getDeviceId() : null,
    own && !opts.skipAuth ? tokensOrNull() : null,
  ]);
  const used = tokens?.accessToken ?? null;
  const res = early ?? (await send(url, buildRequest(url, opts, deviceId, used)));
  if (done(res)) return res;

  // Another request may have refreshed since this one read the token: use the new one.
  let fresh: Tokens | null = null;
  if (!refreshing) {
    const now = await tokensOrNull();
    if (now && now.accessToken !== used) fresh = now;
  }
  if (!fresh) {
    const outcome = await refreshShared();
    if (outcome.failure !== undefined) throw outcome.failure;
    fresh = outcome.tokens;
  }
  if (!fresh) return res;
  return send(url, buildRequest(url, opts, deviceId, fresh.accessToken));
}

/** The reply's body: null when empty, the JSON value when it parses, else the text. */
export function parseBody(text: string): unknown {
  if (text === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/** As `apiFetch`, then the parsed body; a status outside 200-299 raises `ApiError`. */
export async function apiJson<T = unknown>(pathOrUrl: string, opts: ApiOptions = {}): Promise<T> {
  return (await replyBody(pathOrUrl, opts)).body as T;
}

/**
 * As `apiJson`, the reply taken only in `shape`: one of another shape (or not JSON) is not the
 * service's answer, a ForeignReplyError with the reply's status.
 */
export async function apiReply<S extends v.GenericSchema>(
  shape: S,
  pathOrUrl: string,
  opts: ApiOptions = {},
): Promise<v.InferOutput<S>> {
  const { status, body } = await replyBody(pathOrUrl, opts);
  return replyOf(shape, body, "account", pathOrUrl, { status: String(status) });
}

async function replyBody(pathOrUrl: string, opts: ApiOptions): Promise<{ status: number; body: unknown }> {
  const res = await apiFetch(pathOrUrl, opts);
  let text: string;
  try {
    text = await res.text();
  } catch (e) {
    // The reply broke off or the limit cut it: the service did not answer.
    markTransportFailure(e);
    throw e;
  }
  const body = parseBody(text);
  if (res.status < 200 || res.status > 299) throw new ApiError(res.status, body);
  return { status: res.status, body };
}
