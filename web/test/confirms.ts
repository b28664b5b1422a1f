// Answers the page's yes-or-no questions in tests: each in turn from `answers` (the last one
// repeats), recording every question asked.
import { registerConfirmHost, type ConfirmRequest } from "../core/confirmDialog";

export function answerConfirms(...answers: boolean[]) {
  const asked: ConfirmRequest[] = [];
  const stop = registerConfirmHost((r) => {
    asked.push(r);
    r.resolve(answers[Math.min(asked.length, answers.length) - 1] ?? false);
  });
  return { asked, messages: () => asked.map((r) => r.message), stop };
}
