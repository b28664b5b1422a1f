// A failure with a stable code and the values of its sentence, and its wire form
// {error, code, values}. It stands on nothing, so the bridge can make one of a native
// command's rejection without reaching the module that says failures (which logs through the
// bridge).
export type FailureValues = Record<string, string>;

/** A failure with its code and values; its message is the text for the logs. */
export class Failure extends Error {
  override name = "Failure";
  constructor(
    readonly code: string,
    message: string,
    readonly values: FailureValues = {},
  ) {
    super(message);
  }
}

/** The string and number members of a wire form's values, as the sentence's values. */
export function failureValues(v: unknown): FailureValues {
  const out: FailureValues = {};
  if (!v || typeof v !== "object" || Array.isArray(v)) return out;
  for (const [k, x] of Object.entries(v as Record<string, unknown>))
    if (typeof x === "string" || typeof x === "number") out[k] = String(x);
  return out;
}

/**
 * A failure from the wire form {error, code, values} (a native command's rejection, a sidecar's
 * error reply), or undefined when `body` carries no code.
 */
export function failureFromBody(body: unknown): Failure | undefined {
  if (!body || typeof body !== "object" || Array.isArray(body)) return undefined;
  const { error, code, values } = body as { error?: unknown; code?: unknown; values?: unknown };
  if (typeof code !== "string" || code === "") return undefined;
  return new Failure(code, typeof error === "string" ? error : code, failureValues(values));
}
