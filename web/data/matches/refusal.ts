// The operator's words for a result or team change the bracket refused, naming the later match
// that started when the refusal names one.
import type { TFunction } from "i18next";
import type { BracketRefusal } from "../brackets/sync";

export function refusalText(
  t: TFunction<"matches">,
  refusal: BracketRefusal,
  nameOf: (teamId: string) => string,
): string {
  const other = refusal.other;
  if ((refusal.reason === "laterStarted" || refusal.reason === "nextStageStarted") && other) {
    return t(`bracketRefusal.${refusal.reason}At`, {
      a: nameOf(other.teamAId),
      b: nameOf(other.teamBId),
      round: (other.roundId ?? 0) + 1,
      stage: (other.stageId ?? 0) + 1,
    });
  }
  return t(`bracketRefusal.${refusal.reason}`);
}
