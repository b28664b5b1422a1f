// The operator's words for a result or team change the bracket refused, naming the later match
// that started when the refusal names one, by its place: "Round 2", "Lower · Round 1", "Grand final".
import { saidJoin, saidText, type Said } from "../../core/failures";
import type { Match } from "../../core/db/matches";
import type { Tournament } from "../../core/db/tournaments";
import type { BracketRefusal } from "../brackets/sync";
import { stagePlace } from "./matches.rules";

/** A row's round as the bracket names it; without the tournament's format, its round number. */
export function roundSaid(
  m: Pick<Match, "stageId" | "groupId" | "roundId">,
  tournament: Pick<Tournament, "format"> | undefined,
): Said {
  const place = stagePlace(m, tournament) ?? { round: (m.roundId ?? 0) + 1, group: null };
  if (place.group === "grandFinal") return saidText("matches", "table.grandFinal");
  const round = saidText("matches", "table.round", { n: place.round });
  return place.group === "lower" ? saidJoin([saidText("matches", "table.lower"), round], " · ") : round;
}

export function refusalSaid(
  refusal: BracketRefusal,
  nameOf: (teamId: string) => string,
  tournament?: Pick<Tournament, "format">,
): Said {
  const other = refusal.other;
  if ((refusal.reason === "laterStarted" || refusal.reason === "nextStageStarted") && other) {
    return saidText("matches", `bracketRefusal.${refusal.reason}At`, {
      a: nameOf(other.teamAId),
      b: nameOf(other.teamBId),
      place: roundSaid(other, tournament),
      stage: (other.stageId ?? 0) + 1,
    });
  }
  return saidText("matches", `bracketRefusal.${refusal.reason}`);
}
