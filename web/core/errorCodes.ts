// Error codes of the account service as the screens show them.
import { ApiError } from "./account/api";

/** The `error` code of an `ApiError`'s body, else `fallback`. */
export function errorCode(e: unknown, fallback = "unknown_error"): string {
  if (e instanceof ApiError) {
    const body = e.body as { error?: unknown } | null;
    if (body && typeof body === "object" && typeof body.error === "string") return body.error;
  }
  return fallback;
}

/** Codes that may name a translation key; anything else is shown as it came. */
export const TRANSLATABLE_CODE = /^[a-z_]+$/;

/**
 * The text shown for an error code: what `translate` gives for `errors.<code>` when the code is a
 * plain lower-case word, else (or when it gives nothing) the code itself.
 */
export function errorText(code: string, translate: (key: string) => string | undefined): string {
  if (!TRANSLATABLE_CODE.test(code)) return code;
  return translate(`errors.${code}`) ?? code;
}
