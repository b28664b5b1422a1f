// Building elimination and round-robin stages with the bracket generator and mirroring their
// matches into match rows. A structure is always built whole in memory first: old rows are deleted
// only once the generator has accepted the stage, so a refused size or seeding loses nothing.
import type { Statement } from "../../core/native/sql";
import { createMatches, type MatchInput } from "../../core/db/matches";
import { getDb } from "../../core/db/db";
import { stageMatchesDeletion, updateTournamentStatement, type Tournament } from "../../core/db/tournaments";
import { WINS_TO_WIN } from "../../core/db/vetos";
import { byePatch, stageRow } from "./rows";
import { toMatchFormat, type StageKind, type StageSpec, type TournamentFormat } from "./format";
import { openBracketStore, type GeneratorStageType, type StageRequest } from "./generator";
import {
  withStageStructure,
  type BracketData,
  type BracketRecord,
  type BracketTables,
  type SeedTeam,
  type StoredBracket,
} from "./store";
import { Failure } from "../../core/failures";

export function toGeneratorType(kind: string): GeneratorStageType {
  switch (kind as StageKind) {
    case "single_elim":
      return "single_elimination";
    case "double_elim":
      return "double_elimination";
    case "round_robin":
      return "round_robin";
    default:
      throw new Error(`The bracket generator does not support stage kind: ${kind}`);
  }
}

/** A copy of `list` filled up with nulls to `size` entries; a longer list stays whole. */
export function padSeeding<T>(list: readonly T[], size: number): (T | null)[] {
  const out: (T | null)[] = [...list];
  while (out.length < size) out.push(null);
  return out;
}

/** The places of an elimination bracket for `teams` teams: the next power of two, at least 2. */
export function bracketSize(teams: number): number {
  let size = 2;
  while (size < teams) size *= 2;
  return size;
}

export function stagesOf(tournament: Pick<Tournament, "format">): StageSpec[] | undefined {
  return (tournament.format as TournamentFormat | null)?.stages;
}

/**
 * Builds one stage into a fresh store and gives its tables. `grandFinal` asks a double
 * elimination for a grand final; stage chaining builds without one.
 */
export async function buildStage(
  spec: StageSpec,
  name: string,
  seeding: (string | null)[],
  grandFinal: boolean,
): Promise<BracketTables> {
  const type = toGeneratorType(spec.kind);
  const settings: StageRequest["settings"] =
    type === "round_robin"
      ? { groupCount: Math.max(1, spec.groupCount ?? 1) }
      : type === "double_elimination" && grandFinal
        ? { seedOrdering: ["inner_outer"], grandFinal: "simple" }
        : { seedOrdering: ["inner_outer"] };
  // An elimination stage of a size that is no power of two is the next larger bracket, its missing
  // places byes of the top seeds.
  const places = type === "round_robin" ? seeding : padSeeding(seeding, bracketSize(seeding.length));
  const { manager, storage } = openBracketStore(null);
  await manager.createStage({ tournamentId: 0, name, type, seeding: places, settings });
  return storage.dump();
}

interface Slot {
  id: number | null;
}

/**
 * The rows that mirror a built stage, in match id order: one for every match that can be played,
 * later rounds waiting for their teams. With `teamOf` (a participant to its team) the teams known
 * at build time are filled in; without it every row starts without teams. A match with one bye
 * gets a bye row (its team, once known, on both sides with the series won); a match between two
 * byes is never played and gets none.
 */
export function mirrorRows(
  tables: BracketTables,
  tournamentId: string,
  stageIndex: number,
  spec: StageSpec,
  teamOf: ((participantId: number) => string | undefined) | null,
): MatchInput[] {
  const roundIndex = new Map<unknown, number>();
  for (const r of tables.round) roundIndex.set(r.id, ((r.number as number | undefined) ?? 1) - 1);
  const matches = [...tables.match].sort((a, b) => (a.id as number) - (b.id as number));
  // The final is the last match the generator creates.
  const finalId = matches.at(-1)?.id;
  const team = (slot: unknown) => {
    const id = (slot as Slot | null)?.id;
    return teamOf && typeof id === "number" ? (teamOf(id) ?? "") : "";
  };
  const rows: MatchInput[] = [];
  for (const m of matches) {
    if (m.opponent1 === null && m.opponent2 === null) continue;
    const bo = m.id === finalId && spec.finalBo != null ? spec.finalBo : spec.bo;
    const format = toMatchFormat(bo);
    const row = stageRow({
      tournamentId,
      teamAId: team(m.opponent1),
      teamBId: team(m.opponent2),
      format,
      stageId: stageIndex,
      groupId: m.group_id as number,
      roundId: roundIndex.get(m.round_id) ?? Math.max(0, (m.round_id as number) - 1),
      matchNumber: Math.max(0, ((m.number as number | undefined) ?? 1) - 1),
      bracketMatchId: m.id as number,
    });
    if (m.opponent1 === null || m.opponent2 === null) {
      Object.assign(
        row,
        byePatch(team(m.opponent1 ?? m.opponent2), (WINS_TO_WIN as Record<string, number | undefined>)[format] ?? 1),
      );
    }
    rows.push(row);
  }
  return rows;
}

/** Maps each participant to the first team of `teams` with exactly its name. */
export function participantTeams(
  tables: BracketTables,
  teams: readonly (SeedTeam | null)[],
): (participantId: number) => string | undefined {
  const byId = new Map<number, string>();
  for (const p of tables.participant as BracketRecord[]) {
    const team = teams.find((t) => t !== null && t.name === p.name);
    if (team) byId.set(p.id as number, team.id);
  }
  return (id) => byId.get(id);
}

/**
 * Puts a built stage in place in one native call and one transaction: `clear` deletes the rows it
 * replaces, its rows are created and the structure is stored last. A failure writes none of it.
 */
export async function replaceStage(
  tournamentId: string,
  clear: Statement,
  rows: readonly MatchInput[],
  bracket: StoredBracket,
): Promise<void> {
  await createMatches(rows, { before: [clear], after: [updateTournamentStatement(tournamentId, { bracket })] });
}

/**
 * The column to store once stage `stageIndex` was built: its tables with the team of each
 * participant known at build time, the other stages' tables and the recorded seeding as before.
 */
export function withBuiltStage(
  previous: unknown,
  stageIndex: number,
  tables: BracketTables,
  teamOf: ((participantId: number) => string | undefined) | null,
): StoredBracket {
  const own: BracketData = { ...tables };
  if (teamOf) {
    const teams: Record<string, string> = {};
    for (const p of tables.participant) {
      const team = teamOf(p.id as number);
      if (team) teams[String(p.id)] = team;
    }
    own._teams = teams;
  }
  return withStageStructure(previous, stageIndex, own);
}

function requireFirstStage(tournament: Pick<Tournament, "format">): StageSpec {
  const first = stagesOf(tournament)?.[0];
  if (!first) throw new Failure("bracket.no_format", "Tournament has no format defined");
  return first;
}

/** The structure of the format's stage 0, built from the seeding list. */
export async function buildFirstStage(
  tournament: Pick<Tournament, "format">,
  seeding: readonly (SeedTeam | null)[],
): Promise<BracketTables> {
  const stage = requireFirstStage(tournament);
  if (stage.kind === "swiss") throw new Error("Use generateSwissRound() for Swiss stages");
  const names = padSeeding(seeding.slice(0, stage.teams), stage.teams).map((t) => t?.name ?? null);
  return buildStage(stage, "Stage 1", names, true);
}

/**
 * Replaces stage 0's rows and stored structure by a freshly built stage, with a row for every
 * match of every round, so the stage plays to its final as results come in. Only stage 0 is
 * touched: later stages keep their rows and structures. A Swiss stage 0 only clears its rows.
 */
export async function generateBracket(
  tournament: Pick<Tournament, "id" | "format" | "bracket">,
  seeding: readonly (SeedTeam | null)[],
): Promise<void> {
  const stage = requireFirstStage(tournament);
  if (stage.kind === "swiss") {
    const db = await getDb();
    const clear = stageMatchesDeletion(tournament.id, 0);
    await db.execute(clear.query, clear.values);
    return;
  }
  const tables = await buildFirstStage(tournament, seeding);
  const teamOf = participantTeams(tables, seeding);
  const rows = mirrorRows(tables, tournament.id, 0, stage, teamOf);
  await replaceStage(
    tournament.id,
    stageMatchesDeletion(tournament.id, 0),
    rows,
    withBuiltStage(tournament.bracket, 0, tables, teamOf),
  );
}

/** Placeholder participant names of an initialised structure: `__slot_0__`, `__slot_1__`, … */
export function slotNames(teams: number): string[] {
  return Array.from({ length: Math.max(0, Math.trunc(teams) || 0) }, (_, i) => `__slot_${i}__`);
}

/**
 * Replaces stage `stageIndex`'s rows (hand-added ones too) and the stored structure by an empty
 * linked structure of that stage: a row for every match, no teams yet. An elimination stage must
 * be a full bracket (a power of two).
 */
export async function initStageStructure(
  tournament: Pick<Tournament, "id" | "format" | "bracket">,
  stageIndex: number,
): Promise<void> {
  const stage = stagesOf(tournament)?.[stageIndex];
  if (!stage) throw new Error("Stage not found");
  if (stage.kind === "swiss") throw new Error("Swiss stages don't use linked bracket structure");
  // Teams are paired into it by hand, two to a match: a bye would wait for a team forever.
  if (stage.kind !== "round_robin" && bracketSize(stage.teams) !== stage.teams)
    throw new Error(`An empty bracket needs a power-of-two size, not ${stage.teams}`);
  const tables = await buildStage(stage, `Stage ${stageIndex + 1}`, slotNames(stage.teams), true);
  const rows = mirrorRows(tables, tournament.id, stageIndex, stage, null);
  await replaceStage(
    tournament.id,
    stageMatchesDeletion(tournament.id, stageIndex),
    rows,
    withBuiltStage(tournament.bracket, stageIndex, tables, null),
  );
}
