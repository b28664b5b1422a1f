/** Text of any thrown value: an error gives its name, ": " and its message; anything else its string form. */
export function errStr(e: unknown): string {
  if (e instanceof Error) return `${e.name}: ${e.message}`;
  return String(e);
}
