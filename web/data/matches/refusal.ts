// The operator's words for a result or team change the bracket refused, naming the later match
// that started when the refusal names one.
import { saidText, type Said } from "../../core/failures";
import type { BracketRefusal } from "../brackets/sync";

export function refusalSaid(refusal: BracketRefusal, nameOf: (teamId: string) => string): Said {
  const other = refusal.other;
  if ((refusal.reason === "laterStarted" || refusal.reason === "nextStageStarted") && other) {
    return saidText("matches", `bracketRefusal.${refusal.reason}At`, {
      a: nameOf(other.teamAId),
      b: nameOf(other.teamBId),
      round: (other.roundId ?? 0) + 1,
      stage: (other.stageId ?? 0) + 1,
    });
  }
  return saidText("matches", `bracketRefusal.${refusal.reason}`);
}
