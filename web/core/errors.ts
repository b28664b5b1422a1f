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
