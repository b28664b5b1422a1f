// Filling a later stage with the teams that advance from an earlier one: a grouped round robin
// hands on its group winners rank by rank, any other stage its best-placed teams. The new stage is
// built in memory first; the target's old rows go only once it has been accepted.
import { listMatches, type Match } from "../../core/db/matches";
import { listTeams } from "../../core/db/teams";
import { stageMatchesDeletion, type Tournament } from "../../core/db/tournaments";
import type { StageSpec } from "./format";
import {
  buildStage,
  mirrorRows,
  padSeeding,
  participantTeams,
  replaceStage,
  stagesOf,
  withBuiltStage,
} from "./generation";
import { groupStandings, stageStandings } from "./standings";
import type { SeedTeam } from "./store";
import { Failure } from "../../core/failures";

function isGroupedRoundRobin(stage: StageSpec | undefined): boolean {
  return stage?.kind === "round_robin" && (stage.groupCount ?? 1) > 1;
}

/** Per group the first `advancePerGroup` teams; all group winners first, then every runner-up, … */
function groupAdvancers(source: StageSpec, sourceMatches: Match[], seed: readonly SeedTeam[]): SeedTeam[] {
  const perGroup = Math.max(1, source.advancePerGroup ?? 2);
  const groupIds = [...new Set(sourceMatches.map((m) => m.groupId ?? 0))].sort((a, b) => a - b);
  const ranked = groupIds.map((g) => {
    const matches = sourceMatches.filter((m) => (m.groupId ?? 0) === g);
    const ids: string[] = [];
    for (const m of matches) {
      for (const id of [m.teamAId, m.teamBId]) if (id && !ids.includes(id)) ids.push(id);
    }
    const teams = ids.map((id) => seed.find((t) => t.id === id)).filter((t): t is SeedTeam => t !== undefined);
    return groupStandings(matches, teams).slice(0, perGroup);
  });
  const out: SeedTeam[] = [];
  for (let rank = 0; rank < perGroup; rank++) {
    for (const group of ranked) {
      const s = group[rank];
      if (s) out.push({ id: s.teamId, name: s.name });
    }
  }
  return out;
}

async function advancingTeams(
  tournament: Pick<Tournament, "id" | "format">,
  sourceIndex: number,
  target: StageSpec,
  seed: readonly SeedTeam[],
): Promise<SeedTeam[]> {
  const source = stagesOf(tournament)?.[sourceIndex];
  if (source && isGroupedRoundRobin(source)) {
    const matches = (await listMatches()).filter((m) => m.tournamentId === tournament.id && m.stageId === sourceIndex);
    return groupAdvancers(source, matches, seed);
  }
  const standings = await stageStandings(tournament, sourceIndex, seed);
  return standings.slice(0, source?.advance ?? target.teams).map((s) => ({ id: s.teamId, name: s.name }));
}

/**
 * Replaces stage `targetIndex`'s rows by a stage built from the teams advancing out of stage
 * `sourceIndex`, with a row for every match of every round. The built structure becomes the
 * stored one (the recorded seeding stays), so results on its rows move the teams on to its final.
 */
export async function seedNextStage(
  tournament: Pick<Tournament, "id" | "format" | "bracket">,
  sourceIndex: number,
  targetIndex: number,
  seed: readonly SeedTeam[],
): Promise<void> {
  const target = stagesOf(tournament)?.[targetIndex];
  if (!target) throw new Error("Target stage not found");
  const advancing = await advancingTeams(tournament, sourceIndex, target, seed);
  if (advancing.length < target.teams) {
    throw new Failure(
      "bracket.not_enough_teams",
      `Not enough advancing teams: have ${advancing.length}, need ${target.teams}`,
      {
        have: String(advancing.length),
        need: String(target.teams),
      },
    );
  }
  if (target.kind === "swiss") throw new Failure("bracket.swiss_chaining", "Chaining Swiss stages not supported yet");
  // A team deleted since it qualified would be seeded as a nameless slot ("?"): the stage is not
  // filled, and the missing teams are named.
  const here = new Set((await listTeams()).map((t) => t.id));
  const missing = advancing.filter((t) => !here.has(t.id)).map((t) => t.name);
  if (missing.length > 0) {
    throw new Failure("bracket.seed_missing", `Advancing teams not found: ${missing.join(", ")}`, {
      teams: missing.join(", "),
      n: String(sourceIndex + 1),
    });
  }

  const names = padSeeding(
    advancing.map((t) => t.name),
    target.teams,
  );
  const tables = await buildStage(target, `Stage ${targetIndex + 1}`, names, true);
  const teamOf = participantTeams(tables, advancing);
  const rows = mirrorRows(tables, tournament.id, targetIndex, target, teamOf);

  await replaceStage(
    tournament.id,
    stageMatchesDeletion(tournament.id, targetIndex),
    rows,
    withBuiltStage(tournament.bracket, targetIndex, tables, teamOf),
  );
}
