// Shared set-up of the tournament engine's tests: a fresh mokrel.db per test (sql.js running the
// real migrations), a tournament with a format, seed lists and the rows of a stage.
import { installSqlFake, type SqlFake } from "../../test/sqlFake";
import { getDb, resetDbForTests } from "../../core/db/db";
import { createMatch, listMatches, updateMatch, type Match, type MatchInput } from "../../core/db/matches";
import { createTournament, listTournaments, type Tournament } from "../../core/db/tournaments";
import { emptyVetos } from "../../core/db/vetos";
import type { StageSpec } from "./format";
import { stageStructure, type BracketData, type SeedTeam, type StoredBracket } from "./store";

/** The fake SQL plugin of the running test, set by `freshDb`. */
export let sql: SqlFake;

export async function freshDb(): Promise<void> {
  resetDbForTests();
  sql = await installSqlFake();
}

/** Seed entries named by the given names (or letters A, B, … for a count), ids `t-<name>`. */
export function seeds(names: string[] | number): SeedTeam[] {
  const list = typeof names === "number" ? Array.from({ length: names }, (_, i) => teamName(i)) : names;
  return list.map((name) => ({ id: `t-${name}`, name }));
}

/** Stores a team row for every seed entry (its id and name), as the teams screen would have. */
export async function storeTeams(list: readonly SeedTeam[]): Promise<void> {
  const db = await getDb();
  for (const t of list)
    await db.execute("INSERT INTO teams (id, name, created_at, updated_at) VALUES ($1, $2, 1, 1)", [t.id, t.name]);
}

/** A, B, …, Z, then AA, AB, … */
export function teamName(i: number): string {
  return i < 26 ? String.fromCharCode(65 + i) : teamName(Math.floor(i / 26) - 1) + teamName(i % 26);
}

export async function makeTournament(
  stages: StageSpec[],
  bracket: BracketData | StoredBracket | null = null,
  named: Partial<Pick<Tournament, "name" | "shortCode" | "teamIds">> = {},
): Promise<Tournament> {
  return createTournament({
    name: named.name ?? "Cup",
    shortCode: named.shortCode ?? "",
    color: "#7c3aed",
    secondaryColor: "#7c3aed",
    logo: null,
    startDate: null,
    endDate: null,
    prizePool: "",
    organizer: "",
    country: "",
    city: "",
    venue: "",
    extra: "",
    format: { preset: "custom", stages },
    bracket,
    teamIds: named.teamIds ?? [],
  });
}

export async function reload(id: string): Promise<Tournament> {
  return (await listTournaments()).find((t) => t.id === id)!;
}

/** The stored tables of one stage of the tournament; fails the test when it has none. */
export async function storedStage(tournamentId: string, stageIndex: number): Promise<BracketData> {
  const tables = stageStructure((await reload(tournamentId)).bracket, stageIndex);
  if (!tables) throw new Error(`stage ${stageIndex} has no stored structure`);
  return tables;
}

/** The tournament's rows of one stage, by group, round and match number. */
export async function stageRows(tournamentId: string, stageIndex: number): Promise<Match[]> {
  return (await listMatches())
    .filter((m) => m.tournamentId === tournamentId && m.stageId === stageIndex)
    .sort(
      (a, b) =>
        (a.groupId ?? 0) - (b.groupId ?? 0) ||
        (a.roundId ?? 0) - (b.roundId ?? 0) ||
        (a.matchNumber ?? 0) - (b.matchNumber ?? 0),
    );
}

/** Group, round and match number of a row, as `g.r.n`. */
export const place = (m: Match) => `${m.groupId}.${m.roundId}.${m.matchNumber}`;

/** Team ids of a row without their `t-` prefix, as `A–H`; an empty place shows as `?`. */
export const teams = (m: Match) => `${m.teamAId.replace(/^t-/, "") || "?"}–${m.teamBId.replace(/^t-/, "") || "?"}`;

/** Writes new scores on a row and gives the row as the dialog would pass it on. */
export async function score(row: Match, scoreA: number, scoreB: number): Promise<Match> {
  await updateMatch(row.id, { scoreA, scoreB });
  return { ...row, scoreA, scoreB };
}

/** A row written by hand (no bracket link), finished or not by its scores. */
export async function handRow(fields: Partial<MatchInput>): Promise<Match> {
  return createMatch({
    tournamentId: null,
    teamAId: "",
    teamBId: "",
    format: "bo3",
    vetos: emptyVetos(),
    scoreA: 0,
    scoreB: 0,
    scheduledAt: null,
    startedAt: null,
    endedAt: null,
    extra: "",
    stageId: null,
    groupId: 0,
    roundId: 0,
    matchNumber: 0,
    bracketMatchId: null,
    ...fields,
  });
}
