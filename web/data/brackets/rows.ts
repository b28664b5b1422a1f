// The match rows the tournament code creates: a stage's place, two teams, zero scores, empty
// vetoes and no times, unless the caller says otherwise.
import type { MatchInput, MatchPatch } from "../../core/db/matches";
import { emptyVetos } from "../../core/db/vetos";

type Placed = Pick<
  MatchInput,
  | "tournamentId"
  | "teamAId"
  | "teamBId"
  | "format"
  | "stageId"
  | "groupId"
  | "roundId"
  | "matchNumber"
  | "bracketMatchId"
>;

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

/** The row of a bye: its one team on both sides with the series won, or empty while none arrived. */
export function byePatch(teamId: string, wins: number): MatchPatch {
  return { teamAId: teamId, teamBId: teamId, scoreA: teamId ? wins : 0, scoreB: 0, extra: "BYE" };
}
