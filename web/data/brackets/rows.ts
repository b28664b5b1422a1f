// The match rows the tournament code creates: a stage's place, two teams, zero scores, empty
// vetoes and no times, unless the caller says otherwise.
import type { MatchInput } from "../db/matches";
import { emptyVetos } from "../db/vetos";

type Placed = Pick<MatchInput, "tournamentId" | "teamAId" | "teamBId" | "format" | "stageId" | "groupId" | "roundId" | "matchNumber" | "bracketMatchId">;

export function stageRow(fields: Placed & Partial<MatchInput>): MatchInput {
  return {
    vetos: emptyVetos(),
    scoreA: 0,
    scoreB: 0,
    scheduledAt: null,
    startedAt: null,
    endedAt: null,
    extra: "",
    ...fields,
  };
}
