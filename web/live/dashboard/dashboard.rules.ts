// The dashboard's rules: the launch preview, the hero's texts, veto results, up next.
import { deriveScoresFromVetos, WINS_TO_WIN, type VetoRow } from "../../core/db/vetos";
import { matchStatus, type Match, type MatchPatch } from "../../core/db/matches";
import type { Team } from "../../core/db/teams";
import type { Settings } from "../../core/settings";
import { formatDate } from "../../core/dates";

export type LaunchSettings = Pick<
  Settings,
  | "launchDisableSteamStorage"
  | "launchTools"
  | "launchWindowed"
  | "launchBorderless"
  | "launchWidth"
  | "launchHeight"
  | "netconPort"
>;

/** The game's command line as the launch passes it to HLAE. */
export function cmdLine(s: LaunchSettings): string {
  const args = ["-insecure"];
  if (s.launchDisableSteamStorage) args.push("-afxDisableSteamStorage");
  if (s.launchTools) args.push("-tools");
  if (s.launchWindowed) args.push("-windowed");
  if (s.launchBorderless) args.push("-noborder");
  args.push(
    "-w",
    String(s.launchWidth),
    "-h",
    String(s.launchHeight),
    "+exec",
    "mokrel_mirv",
    "-netconport",
    String(s.netconPort),
    "-condebug",
  );
  return args.join(" ");
}

/** HLAE's hook library beside its executable. */
export function hookDllPath(hlaeExe: string): string {
  const cut = Math.max(hlaeExe.lastIndexOf("\\"), hlaeExe.lastIndexOf("/"));
  return (cut >= 0 ? hlaeExe.slice(0, cut) : "") + "\\x64\\AfxHookSource2.dll";
}

/** The whole HLAE command of a launch. */
export function fullCommand(hlaeExe: string, cs2Exe: string, line: string): string {
  return `"${hlaeExe}" -customLoader -autoStart -noGui -hookDllPath "${hookDllPath(hlaeExe)}" -programPath "${cs2Exe}" -cmdLine "${line}"`;
}

/**
 * The game being played: the series scores summed plus one, or the last game once a team has
 * won the series, never more than the series has games.
 */
export function gameNumber(m: Pick<Match, "scoreA" | "scoreB" | "format">): number {
  const wins = winsToWin(m.format);
  const played = m.scoreA + m.scoreB;
  if (m.scoreA >= wins || m.scoreB >= wins) return Math.max(1, played);
  return Math.min(played + 1, 2 * wins - 1);
}

export type MetaTexts = {
  boGame: (v: { format: string; game: number }) => string;
  round: (v: { round: number }) => string;
};

/**
 * "BO3 · Game 2 · Round 14": the series' game, and the round the game is on as the live feed
 * tells it; without a round from the feed (no game on a map), the game alone.
 */
export function metaText(
  m: Pick<Match, "format" | "scoreA" | "scoreB">,
  texts: MetaTexts,
  round: number | null,
): string {
  const head = texts.boGame({ format: m.format.toUpperCase(), game: gameNumber(m) });
  return round === null ? head : `${head} · ${texts.round({ round })}`;
}

/**
 * The round the game on the map is at, from 1: the feed counts the rounds played, so the one
 * being played (freeze time, live, bomb) is one more; a round just over, or a map over, is the
 * last one played. Null without a map and a round phase in the feed.
 */
export function liveRound(
  snapshot: { map: { phase: string } | null; round: { phase: string; number: number } | null } | null | undefined,
): number | null {
  if (!snapshot?.map || !snapshot.round) return null;
  const played = snapshot.round.number;
  if (snapshot.round.phase === "over" || snapshot.map.phase === "gameover") return Math.max(1, played);
  return played + 1;
}

export const winsToWin = (format: string): number => (WINS_TO_WIN as Record<string, number>)[format] ?? 1;

/** A team's own tag, or the first `n` characters of its name upper-cased. */
export function teamTag(team: Pick<Team, "tag" | "name"> | null | undefined, n = 4): string {
  if (!team) return "";
  return team.tag || team.name.slice(0, n).toUpperCase();
}

export const scoreText = (n: number): string => String(n).padStart(2, "0");

/**
 * A typed map score: above 99 is 99, a fraction rounded down. Nothing typed, a negative number or
 * text that is no number (a number field gives "" for "13abc") is null: the stored score stays.
 */
export function typedScore(typed: string): number | null {
  const n = typed.trim() === "" ? NaN : Number(typed);
  if (!Number.isFinite(n) || n < 0) return null;
  return n > 99 ? 99 : Math.floor(n);
}

export type VetoChange = { winnerId: string | null } | { scoreA: number } | { scoreB: number };

/** The match members a veto result writes: the new rows and the recounted series. */
export function vetoWrite(m: Match, rows: readonly VetoRow[], index: number, change: VetoChange): MatchPatch {
  const vetos = rows.map((r, i) => (i === index ? { ...r, ...change } : { ...r }));
  const { scoreA, scoreB } = deriveScoresFromVetos(vetos, m.teamAId, m.teamBId);
  return {
    tournamentId: m.tournamentId,
    teamAId: m.teamAId,
    teamBId: m.teamBId,
    format: m.format,
    vetos,
    scoreA,
    scoreB,
    scheduledAt: m.scheduledAt,
    startedAt: m.startedAt,
    endedAt: m.endedAt,
    extra: m.extra,
  };
}

/** The winner a press sets: the pressed team, or none when it already won the map. */
export const pressedWinner = (row: VetoRow, teamId: string): string | null => (row.winnerId === teamId ? null : teamId);

/** The veto rows shown as cards: those with a map, each with its place among the seven. */
export function vetoCards(rows: readonly VetoRow[]): { row: VetoRow; index: number; number: number }[] {
  return rows.flatMap((row, index) => (row.map.trim() ? [{ row, index, number: index + 1 }] : []));
}

/** A map's name on a card: without "de_", capitalised. */
export function mapLabel(map: string): string {
  const bare = map.trim().replace(/^de_/i, "");
  return bare.charAt(0).toUpperCase() + bare.slice(1);
}

/** The picture key of a map name. */
export const mapKey = (map: string): string => map.trim().toLowerCase().replace(/^de_/, "");

/** The key of a picture file name: no extension, lower-case, no "de_". */
export const pictureKey = (file: string): string =>
  file
    .replace(/\.(jpe?g|png|webp)$/i, "")
    .toLowerCase()
    .replace(/^de_/, "");

/** A scheduled match with both its teams known: a bracket's places still waiting for a team are not. */
const upcoming = (m: Match) => matchStatus(m) === "scheduled" && m.teamAId !== "" && m.teamBId !== "";

/** The scheduled matches with both teams, earliest first, undated last, at most five. */
export function upNext(matches: readonly Match[]): Match[] {
  const scheduled = matches.filter(upcoming);
  const at = (m: Match) => (m.scheduledAt === null || m.scheduledAt === undefined ? Infinity : m.scheduledAt);
  return scheduled
    .map((m, i) => ({ m, i }))
    .sort((a, b) => at(a.m) - at(b.m) || a.i - b.i)
    .slice(0, 5)
    .map((x) => x.m);
}

export const scheduledCount = (matches: readonly Match[]): number => matches.filter(upcoming).length;

/** Two-digit day, short month, two-digit hour and minute in the language `locale` and the system's zone. */
export function upNextTime(at: number, locale: string): string {
  return formatDate(at, { day: "2-digit", month: "short", hour: "2-digit", minute: "2-digit" }, locale);
}

/** A team's label in up next: its tag, else its name, else the TBA text. */
export const upNextLabel = (team: Team | null | undefined, tba: string): string => team?.tag || team?.name || tba;
