// Replies from outside the page, checked against their shape where they enter: a peer's client
// takes a reply only through `replyOf`, so a screen never reads a member that is not what the
// peer promised. Members a reply may leave out get their defaults here (`withDefault`); a reply
// of another shape is a coded failure of that peer, said as "not its reply".
import * as v from "valibot";
import { Failure } from "./codedFailure";

export { v };

/** Whose reply it was to be. */
export type Peer = "sidecar" | "account";

/**
 * A reply that is not the peer's: another program answers where it should. The sidecar's is said
 * with its port (`values.port`), the account service's with the reply's status (`values.status`).
 */
export class ForeignReplyError extends Failure {
  readonly peer: Peer;
  constructor(peer: Peer, what: string, why: string, values: Record<string, string> = {}) {
    const message = `${what}: not the ${peer}'s reply (${why})`;
    if (peer === "sidecar") super("reply.not_sidecar", message, values);
    else super("account.foreign_reply", message, values);
    this.name = "ForeignReplyError";
    this.peer = peer;
  }
}

/** True for a failure that is a reply of the wrong shape. */
export const isForeignReply = (e: unknown): e is ForeignReplyError => e instanceof ForeignReplyError;

/** Where the first issue of a failed check lies and what it found, for the log. */
function firstIssue(issues: readonly v.BaseIssue<unknown>[]): string {
  const issue = issues[0];
  if (!issue) return "wrong shape";
  const path = v.getDotPath(issue);
  return path ? `${path}: ${issue.message}` : issue.message;
}

/**
 * `body` as `shape` reads it (defaults filled in), or a ForeignReplyError of `peer` naming
 * `what` (the route) and the first member that did not fit.
 */
export function replyOf<S extends v.GenericSchema>(
  shape: S,
  body: unknown,
  peer: Peer,
  what: string,
  values?: Record<string, string>,
): v.InferOutput<S> {
  const r = v.safeParse(shape, body);
  if (r.success) return r.output;
  throw new ForeignReplyError(peer, what, firstIssue(r.issues), values);
}

/** A member that may be missing or null, and then is `fallback`; of another type it is `fallback` too. */
export const withDefault = <S extends v.GenericSchema>(shape: S, fallback: v.InferOutput<S>) =>
  v.fallback(v.nullish(shape, fallback as never), fallback as never) as unknown as v.GenericSchema<
    unknown,
    v.InferOutput<S>
  >;

/** A member that may be missing (left out), or null; of another type it is null. */
export const orNull = <S extends v.GenericSchema>(shape: S) => v.optional(v.fallback(v.nullable(shape), null as never));

/** A member that may be missing (left out); null or a value of another type is left out too. */
export const maybe = <S extends v.GenericSchema>(shape: S) => v.optional(v.fallback(shape, undefined as never));

/** A JSON object (no list, no null) of any members. */
export const anyObject = () =>
  v.custom<Record<string, unknown>>((x) => typeof x === "object" && x !== null && !Array.isArray(x), "not an object");

/** A record whose other members pass through unchecked (a peer may add members over time). */
export const open = <E extends v.ObjectEntries>(entries: E) => v.looseObject(entries);

/** A text with something in it. */
export const filledText = () => v.pipe(v.string(), v.nonEmpty());

/** A finite number. */
export const num = () => v.pipe(v.number(), v.finite());

/** A list of which the elements of the wrong shape are left out. */
export const listOf = <S extends v.GenericSchema>(item: S) =>
  v.pipe(
    v.array(v.unknown()),
    v.transform((xs) =>
      xs.flatMap((x) => {
        const r = v.safeParse(item, x);
        return r.success ? [r.output as v.InferOutput<S>] : [];
      }),
    ),
  );
