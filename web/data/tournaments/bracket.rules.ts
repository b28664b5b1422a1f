// Rules of the bracket dialog, its stage panels, match cards and pairing forms that are not layout.
import { matchStatus, type Match } from "../../core/db/matches";
import type { Team } from "../../core/db/teams";
import type { Tournament } from "../../core/db/tournaments";
import { WINS_TO_WIN } from "../../core/db/vetos";
import type { StageKind, StageSpec, TournamentFormat } from "../brackets/format";
import type { Standing } from "../brackets/standings";
import { stageStructure, type BracketData, type SeedTeam } from "../brackets/store";
import { firstLetters } from "../../core/letters";
import type { Said } from "../../core/failures";

type TeamLike = Pick<Team, "id" | "name">;

/** The matches that belong to a stage. */
export function stageMatchesOf<M extends Pick<Match, "stageId">>(matches: readonly M[]): M[] {
  return matches.filter((m) => m.stageId !== null && m.stageId !== undefined);
}

/** Teams the first stage takes, 0 without a format. */
export function neededTeams(format: TournamentFormat | null | undefined): number {
  return format?.stages?.[0]?.teams ?? 0;
}

/**
 * The fewest seeds the first stage can be generated with: an elimination stage takes any count
 * above half its size (the missing places become byes of the top seeds), other stages their size.
 */
export function fewestSeeds(format: TournamentFormat | null | undefined): number {
  const stage = format?.stages?.[0];
  if (!stage) return 0;
  if (stage.kind === "single_elim" || stage.kind === "double_elim")
    return Math.min(stage.teams, Math.floor(stage.teams / 2) + 1);
  return stage.teams;
}

/** The first stage counts as built once any match has stage 0, whoever made it. */
export function firstStageBuilt(matches: readonly Pick<Match, "stageId">[]): boolean {
  return matches.some((m) => m.stageId === 0);
}

/**
 * Stages that have rows or a stored structure. Rows and structures are kept by stage position,
 * so a built stage keeps its place: moving it, or a stage into its place, is refused.
 */
export function builtStages(matches: readonly Pick<Match, "stageId">[], bracket: unknown, count: number): Set<number> {
  const out = new Set<number>();
  for (const m of matches) if (m.stageId != null) out.add(m.stageId);
  for (let i = 0; i < count; i++) if (stageStructure(bracket, i)) out.add(i);
  return out;
}

/** The built stage that refuses moving stage `index` by `direction`, or null when it may move. */
export function moveRefusedBy(built: ReadonlySet<number>, index: number, direction: -1 | 1): number | null {
  for (const i of [index, index + direction]) if (built.has(i)) return i;
  return null;
}

/**
 * The built stage that refuses removing stage `index` (itself, or a later one that would move up
 * into its place), or null when it may go.
 */
export function removeRefusedBy(built: ReadonlySet<number>, index: number): number | null {
  const later = [...built].filter((i) => i >= index).sort((a, b) => a - b);
  return later[0] ?? null;
}

/** The roster's teams in loaded order, or every team while the roster is empty. */
export function rosterTeams<T extends { id: string }>(teamIds: readonly string[], teams: readonly T[]): T[] {
  if (teamIds.length === 0) return [...teams];
  const ids = new Set(teamIds);
  return teams.filter((t) => ids.has(t.id));
}

/** The recorded seeding, else the roster ids in roster order turned into loaded teams. */
export function seedList(tournament: Pick<Tournament, "bracket" | "teamIds">, teams: readonly TeamLike[]): SeedTeam[] {
  const recorded = (tournament.bracket as BracketData | null)?._swissSeed;
  if (Array.isArray(recorded) && recorded.length > 0) return recorded;
  return idsToSeeds(tournament.teamIds, teams);
}

function idsToSeeds(ids: readonly string[], teams: readonly TeamLike[]): SeedTeam[] {
  const byId = new Map(teams.map((t) => [t.id, t]));
  return ids.flatMap((id) => {
    const team = byId.get(id);
    return team ? [{ id: team.id, name: team.name }] : [];
  });
}

/** The seeds a generation uses: the first `needed` picks, picks without a loaded team dropped. */
export function generationSeeds(selection: readonly string[], needed: number, teams: readonly TeamLike[]): SeedTeam[] {
  return idsToSeeds(selection.slice(0, needed), teams);
}

/** A click on a seeding chip: a picked team leaves, the others behind it move up; another is appended. */
export function toggleSeed(selection: readonly string[], id: string): string[] {
  return selection.includes(id) ? selection.filter((x) => x !== id) : [...selection, id];
}

/** The bracket stored after a generation: what the generation left, with the seeding recorded. */
export function withRecordedSeed(bracket: unknown, seeds: SeedTeam[]): BracketData {
  const base = bracket && typeof bracket === "object" ? (bracket as BracketData) : {};
  return { ...base, _swissSeed: seeds };
}

/** The round after the highest one that has matches in the stage (a match without a round counts in none); 0 when it has none. */
export function nextSwissRound(matches: readonly Pick<Match, "stageId" | "roundId">[], stageIdx: number): number {
  let highest = -1;
  for (const m of matches) if (m.stageId === stageIdx && m.roundId != null) highest = Math.max(highest, m.roundId);
  return highest + 1;
}

/**
 * The Swiss stage whose Rounds `next` sets below the rounds it already has matches in, with that
 * count; null when no Rounds is lowered that far. A round under way stays one of its rounds, so the
 * stage never reads more rounds than it has.
 */
export function roundsRefusedBy(
  matches: readonly Pick<Match, "stageId" | "roundId">[],
  before: TournamentFormat | null | undefined,
  next: TournamentFormat,
): { stage: number; reached: number } | null {
  for (const [i, stage] of (next.stages ?? []).entries()) {
    if (stage.kind !== "swiss" || stage.rounds === undefined || stage.rounds === before?.stages?.[i]?.rounds) continue;
    const reached = nextSwissRound(matches, i);
    if (stage.rounds < reached) return { stage: i, reached };
  }
  return null;
}

// Stage panels.

/** How many teams go into a stage: the stage before's `advance`, else the stage's own `teams`. */
export function advanceCount(
  stage: Pick<StageSpec, "teams">,
  previous: Pick<StageSpec, "advance"> | undefined,
): number {
  return previous?.advance ?? stage.teams;
}

/** The teams a stage may pair: the roster for the first, the head of the previous standings for the others. */
export function stagePool<T extends { id: string }>(
  stageIdx: number,
  teamPool: readonly T[],
  previousStandings: readonly Pick<Standing, "teamId">[],
  count: number,
  teams: readonly T[],
): T[] {
  if (stageIdx === 0) return [...teamPool];
  const byId = new Map(teams.map((t) => [t.id, t]));
  return previousStandings
    .slice(0, count)
    .map((s) => byId.get(s.teamId))
    .filter((t): t is T => t !== undefined);
}

type Scored = Pick<Match, "teamAId" | "teamBId" | "scoreA" | "scoreB" | "format" | "startedAt">;

/** Whether a later stage may start: enough qualified after Swiss, else every match before it finished. */
export function stageReady(
  stageIdx: number,
  previous: Pick<StageSpec, "kind"> | undefined,
  previousStandings: readonly Pick<Standing, "status">[],
  previousMatches: readonly Scored[],
  count: number,
): boolean {
  if (stageIdx === 0) return true;
  if (previous?.kind === "swiss") return previousStandings.filter((s) => s.status === "qualified").length >= count;
  return previousMatches.length > 0 && previousMatches.every((m) => matchStatus(m) === "completed");
}

/** Teams out of an elimination stage: one loss in single, two in double; nobody in a round robin. A bye is no loss. */
export function teamsOut(kind: StageKind, matches: readonly Scored[]): Set<string> {
  const limit = kind === "single_elim" ? 1 : kind === "double_elim" ? 2 : Infinity;
  const losses = new Map<string, number>();
  for (const m of matches) {
    if (matchStatus(m) !== "completed" || m.teamAId === m.teamBId) continue;
    const loser = m.scoreA > m.scoreB ? m.teamBId : m.teamAId;
    losses.set(loser, (losses.get(loser) ?? 0) + 1);
  }
  return new Set([...losses].filter(([, n]) => n >= limit).map(([id]) => id));
}

/** Whether a round of an elimination or round-robin stage carries a pairing form. */
export function pairingFormShown(
  kind: StageKind,
  groupId: number,
  roundId: number,
  roundMatches: readonly Pick<Match, "teamAId" | "teamBId">[],
): boolean {
  if (!roundMatches.some((m) => m.teamAId === "" || m.teamBId === "")) return false;
  if (kind === "round_robin") return true;
  if (kind === "single_elim") return roundId === 0;
  if (kind === "double_elim") return roundId === 0 && groupId === 0;
  return false;
}

export interface RoundBlock<M> {
  round: number;
  matches: M[];
}

export interface GroupBlock<M> {
  group: number;
  rounds: RoundBlock<M>[];
}

type Placed = Pick<Match, "groupId" | "roundId" | "matchNumber">;

/** Groups, rounds and matches in ascending order; a stage without matches has one empty round 0 of group 0. */
export function stageLayout<M extends Placed>(matches: readonly M[]): GroupBlock<M>[] {
  if (matches.length === 0) return [{ group: 0, rounds: [{ round: 0, matches: [] }] }];
  const groups = new Map<number, Map<number, M[]>>();
  for (const m of matches) {
    const g = m.groupId ?? 0;
    const r = m.roundId ?? 0;
    if (!groups.has(g)) groups.set(g, new Map());
    const rounds = groups.get(g)!;
    if (!rounds.has(r)) rounds.set(r, []);
    rounds.get(r)!.push(m);
  }
  return [...groups.keys()]
    .sort((a, b) => a - b)
    .map((group) => ({
      group,
      rounds: [...groups.get(group)!.keys()]
        .sort((a, b) => a - b)
        .map((round) => ({ round, matches: byMatchNumber(groups.get(group)!.get(round)!) })),
    }));
}

export function byMatchNumber<M extends Pick<Match, "matchNumber">>(list: readonly M[]): M[] {
  return [...list].sort((a, b) => (a.matchNumber ?? 0) - (b.matchNumber ?? 0));
}

export type GroupTitle = { kind: "upper" | "lower" | "grandFinal" } | { kind: "group"; letter: string } | null;

/** The title of a group: upper, lower and grand final in a double elimination, lettered groups in a grouped round robin. */
export function groupTitle(stage: Pick<StageSpec, "kind" | "groupCount">, group: number): GroupTitle {
  if (stage.kind === "double_elim") return { kind: group === 0 ? "upper" : group === 1 ? "lower" : "grandFinal" };
  if (stage.kind === "round_robin" && (stage.groupCount ?? 1) > 1)
    return { kind: "group", letter: String.fromCharCode(65 + group) };
  return null;
}

export interface SwissRounds {
  planned: number;
  /** Round indices with a block, from 0. */
  shown: number[];
  /** Distinct rounds that have matches. */
  played: number;
  /** The round the auto-pair button would pair, or null once the last planned round has a match. */
  next: number | null;
}

/** The rounds of a Swiss panel: every round up to the highest with matches and the next one, never more than planned. */
export function swissRounds(stage: Pick<StageSpec, "rounds">, matches: readonly Pick<Match, "roundId">[]): SwissRounds {
  const planned = stage.rounds ?? 5;
  const rounds = new Set(matches.flatMap((m) => (m.roundId == null ? [] : [m.roundId])));
  const highest = rounds.size > 0 ? Math.max(...rounds) : -1;
  const count = Math.min(planned, Math.max(1, highest + 2));
  return {
    planned,
    shown: Array.from({ length: Math.max(0, count) }, (_, i) => i),
    played: rounds.size,
    next: highest + 1 < planned ? highest + 1 : null,
  };
}

// Match cards.

export interface CardState {
  bye: boolean;
  emptyA: boolean;
  emptyB: boolean;
  placeholder: boolean;
  aLeads: boolean;
  bLeads: boolean;
  complete: boolean;
  live: boolean;
  target: number;
}

export function cardState(
  m: Pick<Match, "teamAId" | "teamBId" | "scoreA" | "scoreB" | "format" | "startedAt" | "extra">,
): CardState {
  const emptyA = m.teamAId === "";
  const emptyB = m.teamBId === "";
  const placeholder = emptyA || emptyB;
  const status = placeholder ? null : matchStatus(m);
  return {
    bye: m.extra === "BYE",
    emptyA,
    emptyB,
    placeholder,
    aLeads: !placeholder && m.scoreA > m.scoreB,
    bLeads: !placeholder && m.scoreB > m.scoreA,
    complete: status === "completed",
    live: status === "live",
    target: (WINS_TO_WIN as Record<string, number | undefined>)[m.format] ?? 1,
  };
}

/** A stepper press: one up or down, held between 0 and the target. */
export function steppedScore(value: number, delta: 1 | -1, max: number): number {
  return Math.min(max, Math.max(0, value + delta));
}

/** The text of a logo box without a picture: the tag, else three letters of the name, else "?". */
export function sideInitials(team: Pick<Team, "name" | "tag"> | undefined): string {
  if (!team) return "?";
  return team.tag || firstLetters(team.name, 3).toUpperCase() || "?";
}

/** The short name of a chip: the tag, else the first four letters of the name in capitals. */
export function chipTag(team: Pick<Team, "name" | "tag">): string {
  return team.tag || team.name.slice(0, 4).toUpperCase();
}

// Pairing form.

/** A team's record in a pairing form: "W-L", "0-0" without a standing. */
export function recordOf(s: Pick<Standing, "wins" | "losses"> | undefined): string {
  return s ? `${s.wins}-${s.losses}` : "0-0";
}

export type ChipState =
  | { kind: "picked" }
  | { kind: "free" }
  | { kind: "paired" }
  | { kind: "locked"; status: "qualified" | "eliminated" }
  | { kind: "invalid"; reason: "rematch" | "record"; record: string; picked: string };

export interface PairingChip<T> {
  team: T;
  record: string;
  state: ChipState;
  /** Classes beside `bracket-quick-team`. */
  classes: string[];
  disabled: boolean;
}

export interface PairingView<T> {
  /** How many pool teams are not paired yet (locked ones count). */
  unpaired: number;
  chips: PairingChip<T>[];
}

/**
 * The chips of a pairing form. Paired teams, locked teams (qualified or eliminated) and, once a
 * team is picked, teams it may not meet (a past opponent, or another record after the first
 * round) are disabled; the picked team stays clickable to drop the pick.
 */
export function pairingView<T extends { id: string }>(
  teamPool: readonly T[],
  roundMatches: readonly Pick<Match, "teamAId" | "teamBId">[],
  standings: readonly Pick<Standing, "teamId" | "wins" | "losses" | "opponents" | "status">[],
  roundNum: number,
  picked: string | null,
  busy: boolean,
): PairingView<T> {
  const paired = new Set(roundMatches.flatMap((m) => [m.teamAId, m.teamBId]));
  const standing = new Map(standings.map((s) => [s.teamId, s]));
  const pickedStanding = picked ? standing.get(picked) : undefined;
  const pickedRecord = recordOf(pickedStanding);
  let unpaired = 0;
  const chips = teamPool.map((team): PairingChip<T> => {
    const s = standing.get(team.id);
    const record = recordOf(s);
    const isPaired = paired.has(team.id);
    if (!isPaired) unpaired++;
    const locked = s?.status === "qualified" || s?.status === "eliminated" ? s.status : null;
    const classes: string[] = [];
    let state: ChipState = { kind: "free" };
    if (team.id === picked) classes.push("picked");
    if (isPaired) classes.push("used");
    if (locked) classes.push("locked", `locked-${locked}`);
    const rematch = pickedStanding?.opponents.includes(team.id) ?? false;
    const otherRecord = roundNum > 0 && record !== pickedRecord;
    const invalid = picked !== null && team.id !== picked && !isPaired && !locked && (rematch || otherRecord);
    if (invalid) classes.push("invalid");
    // The tooltip's order: locked, paired, invalid, the name.
    if (locked) state = { kind: "locked", status: locked };
    else if (isPaired) state = { kind: "paired" };
    else if (invalid) state = { kind: "invalid", reason: rematch ? "rematch" : "record", record, picked: pickedRecord };
    else if (team.id === picked) state = { kind: "picked" };
    return { team, record, state, classes, disabled: busy || isPaired || !!locked || invalid };
  });
  return { unpaired, chips };
}

/** What a click on a chip does: pick it, drop the pick, hand up a pair, or nothing. */
export function pairingClick(
  chip: Pick<PairingChip<{ id: string }>, "team" | "state" | "disabled">,
  picked: string | null,
  busy: boolean,
): { pick: string | null; pair: [string, string] | null } {
  const id = chip.team.id;
  if (busy || chip.state.kind === "paired" || chip.state.kind === "locked" || chip.disabled)
    return { pick: picked, pair: null };
  if (picked === null) return { pick: id, pair: null };
  if (picked === id) return { pick: null, pair: null };
  return { pick: null, pair: [picked, id] };
}

// Number input.

/** A value held within the bounds; something that is not a number becomes the minimum (0 without one). */
export function clampNumber(value: number, min?: number, max?: number): number {
  if (typeof value !== "number" || Number.isNaN(value)) return min ?? 0;
  if (min !== undefined && value < min) return min;
  if (max !== undefined && value > max) return max;
  return value;
}

/** The number a typed text stands for once committed: empty or "-" is the minimum; other text that is no number stands for nothing. */
export function typedNumber(text: string, min?: number, max?: number): number | null {
  const trimmed = text.trim();
  if (trimmed === "" || trimmed === "-") return min ?? 0;
  const n = Number(trimmed);
  if (Number.isNaN(n)) return null;
  return clampNumber(n, min, max);
}

/** Refused results by match id: each card tells its own until its next result. */
export type Refusals = ReadonlyMap<string, Said>;
export const NO_REFUSALS: Refusals = new Map();

/** `held` with the refusal at `matchId` set, or taken off for null; `held` itself when nothing changes. */
export function withRefusal(held: Refusals, matchId: string, said: Said | null): Refusals {
  if (said === null && !held.has(matchId)) return held;
  const next = new Map(held);
  if (said === null) next.delete(matchId);
  else next.set(matchId, said);
  return next;
}
