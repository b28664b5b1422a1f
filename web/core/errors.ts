// The error helpers: the text of any thrown value, an error as the banners show it, the
// account service's refusals and their codes, and requests that never reached it.
import { Failure } from "./codedFailure";
import { ForeignReplyError } from "./replyShape";

/**
 * Text of any thrown value: an error gives its name, ": " and its message; anything else its
 * string form. Never throws, also for values without a string form (an object without a
 * prototype, a throwing `toString`, a revoked proxy).
 */
export function errStr(e: unknown): string {
  try {
    if (e instanceof Error) return `${e.name}: ${e.message}`;
  } catch {
    // An error whose name or message cannot be read: fall through to its plain form.
  }
  try {
    return String(e);
  } catch {
    // String() gave up; try the other forms a value may have.
  }
  try {
    if (e instanceof Error) throw e;
    const json = JSON.stringify(e);
    if (typeof json === "string") return json;
  } catch {
    // Not JSON either (a cycle, a BigInt inside, a revoked proxy).
  }
  try {
    return Object.prototype.toString.call(e);
  } catch {
    return "[unprintable value]";
  }
}

/** An error as the banners show it: an error object's message, any other value as text. */
export function errorMessage(e: unknown): string {
  try {
    if (e instanceof Error) return e.message;
  } catch {
    // Fall through to the general form.
  }
  return errStr(e);
}

/** A reply of the account service outside 200-299, with its status and parsed body. */
export class ApiError extends Error {
  override name = "ApiError";
  constructor(
    readonly status: number,
    readonly body: unknown,
  ) {
    super(apiErrorMessage(status, body));
  }
}

/**
 * A reply that is not the account service's answer to a request, with its status: an error
 * without one of the service's codes (a 5xx, a proxy's page, a 404 at the end of a redirect),
 * or a 2xx without what the service sends. The stored sign-in is kept; the request may be tried
 * again.
 */
export function accountReplyFailure(status: number): Failure {
  const values = { status: String(status) };
  // A 2xx or 3xx is no answer of the service's at all; an error is its own or a stranger's.
  return status >= 200 && status <= 399
    ? new ForeignReplyError("account", `HTTP ${status}`, "no answer of the service's", values)
    : new Failure("account.service_failed", `HTTP ${status}`, values);
}

/** `body.error` when the reply is an object carrying one, else "HTTP <status>". */
export function apiErrorMessage(status: number, body: unknown): string {
  if (body !== null && typeof body === "object" && !Array.isArray(body) && "error" in body) {
    const code = (body as { error: unknown }).error;
    if (typeof code === "string" || typeof code === "number") return String(code);
  }
  return `HTTP ${status}`;
}

/** The `error` code of an `ApiError`'s body, else `fallback`. */
export function errorCode(e: unknown, fallback = "unknown_error"): string {
  if (e instanceof ApiError) {
    const body = e.body as { error?: unknown } | null;
    if (body && typeof body === "object" && typeof body.error === "string") return body.error;
  }
  return fallback;
}

// Failures of a request's transport itself (the service never answering), told apart from
// every other failure without changing the error that callers see.
const transportFailures = new WeakSet<object>();

/** Marks `e` as a request that never reached its service. */
export function markTransportFailure(e: unknown): void {
  if (typeof e === "object" && e !== null) transportFailures.add(e);
}

/** True for an error that came from a request never reaching the account service. */
export function isTransportFailure(e: unknown): boolean {
  return typeof e === "object" && e !== null && transportFailures.has(e);
}
