import { errStr } from "./log";

/** An error as the banners show it: an error object's message, any other value as text. */
export function errorText(e: unknown): string {
  try {
    if (e instanceof Error) return e.message;
  } catch {
    // Fall through to the general form.
  }
  return errStr(e);
}
