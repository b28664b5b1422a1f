// Rules of the matches screen that are not layout: filtering, the row's cells, the active match.
import { matchStatus, type Match, type MatchStatus } from "../../core/db/matches";
import type { Team } from "../../core/db/teams";
import type { Tournament } from "../../core/db/tournaments";
import type { Side } from "../../core/db/vetos";
import { formatDate } from "../../core/dates";

export type MatchTab = "all" | MatchStatus;
export const MATCH_TABS: readonly MatchTab[] = ["all", "live", "scheduled", "completed"];

export function byId<T extends { id: string }>(list: readonly T[]): Map<string, T> {
  return new Map(list.map((x) => [x.id, x]));
}

/**
 * The rows of a tab whose teams' names or tags, or whose tournament's name or short code,
 * contain the search text (trimmed, without regard to case). The order stays as given.
 */
export function filterMatches(
  matches: readonly Match[],
  teams: ReadonlyMap<string, Team>,
  tournaments: ReadonlyMap<string, Tournament>,
  tab: MatchTab,
  search: string,
): Match[] {
  const term = search.trim().toLowerCase();
  return matches.filter((m) => {
    if (tab !== "all" && matchStatus(m) !== tab) return false;
    if (term === "") return true;
    const a = teams.get(m.teamAId);
    const b = teams.get(m.teamBId);
    const tour = m.tournamentId ? tournaments.get(m.tournamentId) : undefined;
    const texts = [a?.name, a?.tag, b?.name, b?.tag, tour?.name, tour?.shortCode];
    return texts.some((s) => !!s && s.toLowerCase().includes(term));
  });
}

/** A team's short name in the table: its tag, else its name. */
export function teamCellLabel(team: Pick<Team, "name" | "tag">): string {
  return team.tag || team.name;
}

export function tournamentCellLabel(t: Pick<Tournament, "name" | "shortCode">): string {
  return t.shortCode || t.name;
}

/** The sides of team A and team B: A on CT unless the sides are swapped. */
export function sidesOf(swapped: boolean): { a: Side; b: Side } {
  return swapped ? { a: "t", b: "ct" } : { a: "ct", b: "t" };
}

export interface ScoreCell {
  a: number;
  b: number;
  /** Which number is shown in full colour; none when they are equal. */
  lead: "a" | "b" | null;
}

/** A row's place in its tournament: stage and round from 1, and the bracket half of a double elimination. */
export interface StagePlace {
  stage: number;
  round: number;
  group: "lower" | "grandFinal" | null;
}

/** Where a stage's row sits, or null for a row of no stage. */
export function stagePlace(
  m: Pick<Match, "stageId" | "groupId" | "roundId">,
  tournament: Pick<Tournament, "format"> | undefined,
): StagePlace | null {
  if (m.stageId == null) return null;
  const stages = (tournament?.format as { stages?: { kind?: string }[] } | null)?.stages;
  const double = stages?.[m.stageId]?.kind === "double_elim";
  const group = double && m.groupId === 1 ? "lower" : double && (m.groupId ?? 0) >= 2 ? "grandFinal" : null;
  return { stage: m.stageId + 1, round: (m.roundId ?? 0) + 1, group };
}

/** A bye: a bracket place whose team goes on without a match. */
export const isBye = (m: Pick<Match, "extra">): boolean => m.extra === "BYE";

/** The score cell: nothing for a match that has not begun. */
export function scoreCell(m: Pick<Match, "format" | "scoreA" | "scoreB" | "startedAt">): ScoreCell | null {
  if (matchStatus(m) === "scheduled") return null;
  return { a: m.scoreA, b: m.scoreB, lead: m.scoreA > m.scoreB ? "a" : m.scoreB > m.scoreA ? "b" : null };
}

// Day number, short month name, hour and minute with two digits each.
const WHEN_FORMAT: Intl.DateTimeFormatOptions = { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" };

/** The When cell in the language `locale`; null when the match has no scheduled time. */
export function whenText(scheduledAt: number | null, locale: string): string | null {
  return scheduledAt === null || scheduledAt === undefined ? null : formatDate(scheduledAt, WHEN_FORMAT, locale);
}

/** The active match after the broadcast button of `rowId`: that row, or none when it was the active one. */
export function nextActiveId(activeId: string | null, rowId: string): string | null {
  return activeId === rowId ? null : rowId;
}

/** True when the stored active match is set but names no match in the list. */
export function isStaleActive(activeId: string | null, matches: readonly Pick<Match, "id">[]): boolean {
  return !!activeId && !matches.some((m) => m.id === activeId);
}
