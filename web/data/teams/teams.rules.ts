// Rules of the teams screen and the team editor that are not layout.
import type { Match } from "../../core/db/matches";
import type { Tournament } from "../../core/db/tournaments";
import { tournamentFinished } from "../tournaments/tournaments.rules";
import type { Player } from "../../core/db/players";
import { DEFAULT_TEAM_COLOR, type Team, type TeamInput } from "../../core/db/teams";
import { firstLetters } from "../../core/letters";

export const TAG_MAX = 6;

/** The card's colour bar: a 135deg gradient when the secondary colour differs (ignoring case), else plain. */
export function colorBar(team: { color: string; secondaryColor?: string | null }): string {
  const second = team.secondaryColor ?? "";
  return second !== "" && second.toLowerCase() !== team.color.toLowerCase()
    ? `linear-gradient(135deg, ${team.color}, ${second})`
    : team.color;
}

/** The logo box's text without a logo: the tag, else the first three letters of the name in capitals. */
export function logoFallback(team: Pick<Team, "name" | "tag">): string {
  return team.tag || firstLetters(team.name, 3).toUpperCase();
}

/** Players by team id, each list in locale order of nicknames; players without a team are left out. */
export function rostersByTeam<P extends Pick<Player, "teamId" | "nickname">>(
  players: readonly P[],
  compare: (a: string, b: string) => number = (a, b) => a.localeCompare(b),
): Map<string, P[]> {
  const out = new Map<string, P[]>();
  for (const p of players) {
    if (!p.teamId) continue;
    let list = out.get(p.teamId);
    if (!list) out.set(p.teamId, (list = []));
    list.push(p);
  }
  for (const list of out.values()) list.sort((a, b) => compare(a.nickname, b.nickname));
  return out;
}

/** What deleting a team leaves without it: its players, the matches it plays in, and the active one. */
export function teamUsage(
  teamId: string,
  players: readonly Pick<Player, "teamId">[],
  matches: readonly Pick<Match, "id" | "teamAId" | "teamBId">[],
  activeMatchId: string | null | undefined,
): { players: number; matches: number; activeMatchId: string | null } {
  const plays = matches.filter((m) => m.teamAId === teamId || m.teamBId === teamId);
  return {
    players: players.filter((p) => p.teamId === teamId).length,
    matches: plays.length,
    activeMatchId: plays.some((m) => m.id === activeMatchId) ? (activeMatchId as string) : null,
  };
}

/**
 * The first tournament, by name, that still holds the team: the team is on its roster or in one of
 * its rows (qualified, seeded, to be seeded, or playing), and the tournament has not played to its
 * end. Deleting the team then would leave a nameless team in a stage still to come or under way,
 * so it is refused.
 */
export function tournamentHolding<T extends Pick<Tournament, "id" | "name" | "format" | "teamIds">>(
  teamId: string,
  tournaments: readonly T[],
  matches: readonly Match[],
): T | null {
  const holding = tournaments.filter(
    (tournament) =>
      (tournament.teamIds.includes(teamId) ||
        matches.some((m) => m.tournamentId === tournament.id && (m.teamAId === teamId || m.teamBId === teamId))) &&
      !tournamentFinished(tournament, matches),
  );
  return holding.sort((a, b) => a.name.localeCompare(b.name))[0] ?? null;
}

export type TeamFields = TeamInput;

/** The form's starting values for a new team or an existing one. */
export function initialTeamFields(team: Team | null): TeamFields {
  if (!team) {
    return {
      name: "",
      tag: "",
      country: "",
      color: DEFAULT_TEAM_COLOR,
      secondaryColor: DEFAULT_TEAM_COLOR,
      logo: null,
      secondaryLogo: null,
      extra: "",
    };
  }
  return {
    name: team.name,
    tag: team.tag,
    country: team.country,
    color: team.color,
    secondaryColor: team.secondaryColor ?? team.color,
    logo: team.logo,
    secondaryLogo: team.secondaryLogo,
    extra: team.extra,
  };
}

/** A typed tag as the field keeps it: capitals, at most six characters. */
export function typedTag(text: string): string {
  return text.toUpperCase().slice(0, TAG_MAX);
}

/** A new primary colour; the secondary one follows when it was the same text as the primary. */
export function withPrimaryColor<F extends { color: string; secondaryColor: string }>(f: F, color: string): F {
  return f.secondaryColor === f.color ? { ...f, color, secondaryColor: color } : { ...f, color };
}

/** The fields to store: name and tag trimmed, the tag in capitals, the notes as typed. */
export function teamSaveFields(f: TeamFields): TeamFields {
  return {
    ...f,
    name: f.name.trim(),
    tag: f.tag.trim().toUpperCase(),
    country: f.country ?? "",
    logo: f.logo || null,
    secondaryLogo: f.secondaryLogo || null,
  };
}
