// The bracket library's refusals an operator can cause, in our words: each text it throws for
// one becomes a failure with a code of the failures table, so the screen says it in the
// operator's language. Any other error passes as it came.
import { Failure } from "../../core/failures";

export const LIBRARY_REFUSALS: Record<string, string> = {
  "The library only supports a participant count which is a power of two.": "bracket.power_of_two",
  "Impossible to create a stage with less than 2 participants.": "bracket.too_few",
  "The seeding has a duplicate participant.": "bracket.duplicate_team",
  "The seeding has more participants than the size of the stage.": "bracket.seeding_too_large",
  "Having a draw is forbidden in an elimination tournament.": "bracket.draw_forbidden",
  "The match is locked.": "bracket.match_locked",
  "A match is locked.": "bracket.match_locked",
  "There are two winners.": "bracket.two_winners",
  "There are two losers.": "bracket.two_losers",
};

/** The library's error as a coded failure (its message kept), or `thrown` itself. */
export function libraryFailure(thrown: unknown): unknown {
  if (!(thrown instanceof Error) || thrown instanceof Failure) return thrown;
  const code = LIBRARY_REFUSALS[thrown.message];
  return code ? new Failure(code, thrown.message) : thrown;
}

/** `api` with every method's refusal turned into our words. */
export function inOurWords<T extends object>(api: T): T {
  const out = {} as Record<string, unknown>;
  for (const [name, member] of Object.entries(api)) {
    out[name] =
      typeof member === "function"
        ? async (...args: unknown[]) => {
            try {
              return await (member as (...a: unknown[]) => Promise<unknown>).apply(api, args);
            } catch (e) {
              throw libraryFailure(e);
            }
          }
        : member;
  }
  return out as T;
}
