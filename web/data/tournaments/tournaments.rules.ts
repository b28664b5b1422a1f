// Rules of the tournaments screen and the tournament editor that are not layout.
import type { BadgeStatus } from "../../ui/StatusBadge";
import { matchStatus, type Match } from "../../core/db/matches";
import type { Team } from "../../core/db/teams";
import { WINS_TO_WIN } from "../../core/db/vetos";
import { sendsTeamsOn, type TournamentFormat } from "../brackets/format";
import { computeSwissStandings } from "../brackets/standings";
import {
  tournamentStatus,
  type Tournament,
  type TournamentInput,
  type TournamentPatch,
  type TournamentStatus,
} from "../../core/db/tournaments";
import { firstLetters } from "../../core/letters";
import { dateFormat } from "../../core/dates";

export const SHORT_CODE_MAX = 14;
export const TEAM_STRIP_TILES = 7;
export const DEFAULT_TOURNAMENT_COLOR = "#7c3aed";

export const STATUS_TO_BADGE: Readonly<Record<TournamentStatus, BadgeStatus>> = {
  tbd: "available",
  upcoming: "upcoming",
  running: "running",
  completed: "completed",
};

/** Tournaments whose name, short code, organiser or city contains the query, trimmed and lower-cased. */
export function filterTournaments<T extends Pick<Tournament, "name" | "shortCode" | "organizer" | "city">>(
  list: readonly T[],
  query: string,
): readonly T[] {
  const q = query.trim().toLowerCase();
  if (!q) return list;
  return list.filter((t) =>
    [t.name, t.shortCode, t.organizer, t.city].some((s) => (s ?? "").toLowerCase().includes(q)),
  );
}

export interface DateRangeWords {
  tbd: string;
  /** The long start date in its sentence. */
  from: (date: string) => string;
  until: (date: string) => string;
}

export const ENGLISH_RANGE_WORDS: DateRangeWords = {
  tbd: "TBD",
  from: (d) => `From ${d}`,
  until: (d) => `Until ${d}`,
};

// Day, short month and year; the start of a range within one year drops its year.
const LONG: Intl.DateTimeFormatOptions = { day: "numeric", month: "short", year: "numeric" };
const SHORT: Intl.DateTimeFormatOptions = { day: "numeric", month: "short" };

/** The dates of a card: "TBD", "From X", "Until X", or a range whose start drops the year when both fall in one year. */
export function formatDateRange(
  start: number | null | undefined,
  end: number | null | undefined,
  words: DateRangeWords = ENGLISH_RANGE_WORDS,
  long: Intl.DateTimeFormat = dateFormat(LONG),
  short: Intl.DateTimeFormat = dateFormat(SHORT),
): string {
  const hasStart = start !== null && start !== undefined;
  const hasEnd = end !== null && end !== undefined;
  if (!hasStart && !hasEnd) return words.tbd;
  if (!hasEnd) return words.from(long.format(start!));
  if (!hasStart) return words.until(long.format(end));
  const sameYear = new Date(start).getFullYear() === new Date(end).getFullYear();
  return `${(sameYear ? short : long).format(start)} → ${long.format(end)}`;
}

/** The text of a logo box without a picture: the short code, else the first three letters of the name in capitals. */
export function tournamentInitials(t: Pick<Tournament, "name" | "shortCode">): string {
  return t.shortCode || firstLetters(t.name, 3).toUpperCase();
}

/** The text of a team tile without a picture: the tag, else the first three letters of the name in capitals. */
export function teamInitials(team: Pick<Team, "name" | "tag">): string {
  return team.tag || firstLetters(team.name, 3).toUpperCase();
}

/** The place line of a card: venue (else city), with the city after a venue; and its tooltip. */
export function placeText(
  t: Pick<Tournament, "venue" | "city">,
): { main: string; sub: string | null; title: string } | null {
  if (!t.venue && !t.city) return null;
  return {
    main: t.venue || t.city,
    sub: t.venue && t.city ? t.city : null,
    title: [t.venue, t.city].filter(Boolean).join(", "),
  };
}

export interface TeamStrip<T> {
  tiles: T[];
  /** How many found teams have no tile of their own. */
  more: number;
}

/** The card's team tiles: the roster in stored order, ids without a loaded team dropped, seven tiles and a count of the rest. */
export function teamStrip<T extends { id: string }>(teamIds: readonly string[], teams: readonly T[]): TeamStrip<T> {
  const byId = new Map(teams.map((t) => [t.id, t]));
  const found = teamIds.map((id) => byId.get(id)).filter((t): t is T => t !== undefined);
  return { tiles: found.slice(0, TEAM_STRIP_TILES), more: Math.max(0, found.length - TEAM_STRIP_TILES) };
}

export type TournamentFields = TournamentInput;

/** The editor's starting values for a new tournament or an existing one. */
export function initialTournamentFields(t: Tournament | null): TournamentFields {
  const color = t?.color || DEFAULT_TOURNAMENT_COLOR;
  return {
    name: t?.name ?? "",
    shortCode: t?.shortCode ?? "",
    color,
    secondaryColor: t?.secondaryColor || color,
    logo: t?.logo ?? null,
    startDate: t?.startDate ?? null,
    endDate: t?.endDate ?? null,
    prizePool: t?.prizePool ?? "",
    organizer: t?.organizer ?? "",
    country: t?.country ?? "",
    city: t?.city ?? "",
    venue: t?.venue ?? "",
    extra: t?.extra ?? "",
    format: t?.format ?? null,
    bracket: t?.bracket ?? null,
    teamIds: t?.teamIds ? [...t.teamIds] : [],
  };
}

export type EditorError = "nameRequired" | "endBeforeStart";

/** Why the values cannot be saved, or null. */
export function validateTournament(f: Pick<TournamentFields, "name" | "startDate" | "endDate">): EditorError | null {
  if (!f.name.trim()) return "nameRequired";
  if (f.startDate != null && f.endDate != null && f.endDate < f.startDate) return "endBeforeStart";
  return null;
}

/** The values handed over on save: the one-line texts trimmed, the rest as they are. */
export function tournamentSaveFields(f: TournamentFields): TournamentFields {
  return {
    ...f,
    name: f.name.trim(),
    shortCode: f.shortCode.trim(),
    organizer: f.organizer.trim(),
    city: f.city.trim(),
    venue: f.venue.trim(),
    prizePool: f.prizePool.trim(),
    country: f.country ?? "",
  };
}

/**
 * The update patch of an existing tournament: every field but the format and the bracket, which
 * the bracket dialog owns. Writing them back from the editor's opening copy would undo what the
 * dialog saved meanwhile.
 */
export function tournamentUpdatePatch(f: TournamentFields): TournamentPatch {
  const { format: _format, bracket: _bracket, ...rest } = f;
  return rest;
}

/** A typed short code as the field keeps it: its first fourteen characters. */
export function typedShortCode(text: string): string {
  return text.slice(0, SHORT_CODE_MAX);
}

/** The roster after a click on a team tile: a chosen team leaves, another is appended. */
export function toggleTeam(teamIds: readonly string[], id: string): string[] {
  return teamIds.includes(id) ? teamIds.filter((x) => x !== id) : [...teamIds, id];
}

/**
 * The colour of a mark drawn on a team colour: black on light colours (white, yellow), white on
 * the rest and on anything that is no #rgb or #rrggbb colour.
 */
export function markInk(color: string): "#000" | "#fff" {
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(color.trim())?.[1];
  if (!hex) return "#fff";
  const full = hex.length === 3 ? [...hex].map((c) => c + c).join("") : hex;
  const [r = 0, g = 0, b = 0] = [0, 2, 4].map((i) => {
    const v = parseInt(full.slice(i, i + 2), 16) / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b > 0.4 ? "#000" : "#fff";
}

/**
 * The team that won the tournament: the winner of the final of its last stage once that stage is
 * an elimination whose last match is decided; null before, and for a last stage of another kind.
 */
export function championOf(
  tournament: Pick<Tournament, "id" | "format">,
  matches: readonly Pick<
    Match,
    "tournamentId" | "stageId" | "bracketMatchId" | "teamAId" | "teamBId" | "scoreA" | "scoreB" | "format"
  >[],
): string | null {
  const stages = (tournament.format as TournamentFormat | null)?.stages ?? [];
  const last = stages.length - 1;
  const kind = stages[last]?.kind;
  if (kind !== "single_elim" && kind !== "double_elim") return null;
  let final: (typeof matches)[number] | undefined;
  for (const m of matches) {
    if (m.tournamentId !== tournament.id || m.stageId !== last || m.bracketMatchId == null) continue;
    if (!final || m.bracketMatchId > final.bracketMatchId!) final = m;
  }
  if (!final || !final.teamAId || !final.teamBId) return null;
  const wins = (WINS_TO_WIN as Record<string, number | undefined>)[final.format] ?? 1;
  if (final.scoreA >= wins && final.scoreB < wins) return final.teamAId;
  if (final.scoreB >= wins && final.scoreA < wins) return final.teamBId;
  return null;
}

/**
 * Whether the tournament has played to its end: the final of a last elimination stage has a
 * winner; a last stage of another kind has rows, each of them finished, and (Swiss) no team still
 * playing for its place. A tournament without stages has not, nor one whose last stage sends
 * teams on (its qualifiers are still to play).
 */
export function tournamentFinished(tournament: Pick<Tournament, "id" | "format">, matches: readonly Match[]): boolean {
  const stages = (tournament.format as TournamentFormat | null)?.stages ?? [];
  const last = stages.length - 1;
  if (last < 0) return false;
  const kind = stages[last]!.kind;
  if (kind === "single_elim" || kind === "double_elim") return championOf(tournament, matches) !== null;
  if (sendsTeamsOn(stages[last]!)) return false;
  const rows = matches.filter((m) => m.tournamentId === tournament.id && m.stageId === last && m.extra !== "BYE");
  if (rows.length === 0 || rows.some((m) => !m.teamAId || !m.teamBId || matchStatus(m) !== "completed")) return false;
  if (kind !== "swiss") return true;
  const seed = [...new Set(rows.flatMap((m) => [m.teamAId, m.teamBId]))].map((id) => ({ id, name: id }));
  return computeSwissStandings(tournament, last, seed, [...matches]).every((s) => s.status !== "active");
}

/**
 * The card's status: a tournament played to its end is "completed"; one whose bracket has a row
 * under way or played is "running", whatever its dates say; one with a match of its own outside
 * the bracket (given it on the matches screen) under way or played is "running" unless its dates
 * are over; any other goes by its dates.
 */
export function cardStatus(
  tournament: Pick<Tournament, "id" | "format" | "startDate" | "endDate">,
  matches: readonly Match[],
  now: number = Date.now(),
): TournamentStatus {
  const own = matches.filter((m) => m.tournamentId === tournament.id && m.extra !== "BYE");
  const rows = own.filter((m) => m.stageId != null);
  if (rows.length > 0 && tournamentFinished(tournament, matches)) return "completed";
  if (rows.some((m) => matchStatus(m) !== "scheduled")) return "running";
  const byDates = tournamentStatus(tournament, now);
  if (byDates !== "completed" && own.some((m) => matchStatus(m) !== "scheduled")) return "running";
  return byDates;
}
