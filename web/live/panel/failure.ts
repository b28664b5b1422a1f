// The text a live-feature screen shows for a failure.

/** The text of a failure for the error banner: its message, else its text form. */
export function failureText(e: unknown): string {
  if (e instanceof Error && e.message) return e.message;
  if (e && typeof e === "object" && "message" in e && typeof (e as { message: unknown }).message === "string")
    return (e as { message: string }).message;
  return String(e);
}
