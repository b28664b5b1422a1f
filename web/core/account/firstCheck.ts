// The first check of the stored sign-in, started by the page before its first render, with its
// answer once it has one: a check that answered before the sign-in state was set up is that
// state's start, so the first render already shows the signed-in or signed-out frame.
import type { User } from "./account";

export type CheckAnswer = { user: User | null } | { error: unknown };

export interface FirstCheck {
  readonly promise: Promise<User | null>;
  /** Set as soon as the check has answered. */
  answer?: CheckAnswer;
}

export function startFirstCheck(check: Promise<User | null>): FirstCheck {
  const first: FirstCheck = { promise: check };
  check.then(
    (user) => (first.answer = { user }),
    (error: unknown) => (first.answer = { error }),
  );
  return first;
}
