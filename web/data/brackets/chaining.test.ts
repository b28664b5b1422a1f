import { beforeEach, describe, expect, it } from "vitest";
import { listMatches, updateMatch } from "../../core/db/matches";
import { deleteTeam } from "../../core/db/teams";
import { Failure } from "../../core/failures";
import { seedNextStage } from "./chaining";
import type { StageSpec } from "./format";
import { generateBracket, initStageStructure } from "./generation";
import type { BracketData, SeedTeam } from "./store";
import { syncBracketResult } from "./sync";
import { at } from "../../test/present";
import {
  freshDb,
  handRow,
  makeTournament,
  place,
  reload,
  score,
  seeds,
  stageRows,
  storeTeams,
  storedStage,
  teams,
} from "./testkit";

// Every team a test seeds is one of the teams here, unless the test deletes it.
beforeEach(async () => {
  await freshDb();
  await storeTeams(seeds(16));
});

const swiss: StageSpec = {
  kind: "swiss",
  teams: 16,
  bo: 3,
  rounds: 5,
  winsToQualify: 3,
  lossesToEliminate: 3,
  advance: 8,
};
const se = (n: number): StageSpec => ({ kind: "single_elim", teams: n, bo: 3, finalBo: 5 });
const groups: StageSpec = { kind: "round_robin", teams: 8, bo: 1, groupCount: 2, advancePerGroup: 2 };

/** A Swiss stage 0 in which A has the most wins, then B, … down to H; I to P have none. */
async function swissPlayed(tournamentId: string) {
  for (let i = 0; i < 8; i++) {
    const team = `t-${String.fromCharCode(65 + i)}`;
    for (let w = 0; w < 8 - i; w++)
      await handRow({ tournamentId, stageId: 0, roundId: w, teamAId: team, teamBId: team, scoreA: 2 });
  }
}

/** A grouped round robin played so that in every match the earlier letter wins. */
async function groupsPlayed(tournamentId: string, seed: SeedTeam[]) {
  const t = await reload(tournamentId);
  await generateBracket(t, seed);
  for (const m of await stageRows(tournamentId, 0)) {
    const aWins = m.teamAId < m.teamBId;
    await updateMatch(m.id, { scoreA: aWins ? 1 : 0, scoreB: aWins ? 0 : 1 });
  }
}

const rowsOf = async (id: string, stage: number) =>
  (await stageRows(id, stage)).map((m) => `${place(m)} ${teams(m)} #${m.bracketMatchId}`);

describe("seedNextStage", () => {
  it("seeds a playoff from the Swiss standings in inner-outer order", async () => {
    const t = await makeTournament([swiss, se(8)]);
    await swissPlayed(t.id);
    await seedNextStage(t, 0, 1, seeds(16));
    expect(await rowsOf(t.id, 1)).toEqual([
      "0.0.0 A–H #0",
      "0.0.1 D–E #1",
      "0.0.2 B–G #2",
      "0.0.3 C–F #3",
      "0.1.0 ?–? #4",
      "0.1.1 ?–? #5",
      "0.2.0 ?–? #6",
    ]);
    expect((await stageRows(t.id, 1)).map((m) => m.format)).toEqual(["bo3", "bo3", "bo3", "bo3", "bo3", "bo3", "bo5"]);
  });

  it("takes group winners first, then runners-up", async () => {
    const t = await makeTournament([groups, se(4)]);
    await groupsPlayed(t.id, seeds(8));
    await seedNextStage(t, 0, 1, seeds(8));
    // Groups: A C E G and B D F H; seeding A, B, C, D.
    expect(await rowsOf(t.id, 1)).toEqual(["0.0.0 A–D #0", "0.0.1 B–C #1", "0.1.0 ?–? #2"]);
  });

  it("seeds every team of a longer advancing list", async () => {
    const t = await makeTournament([swiss, se(4)]);
    await swissPlayed(t.id);
    await seedNextStage(t, 0, 1, seeds(16));
    expect(await rowsOf(t.id, 1)).toEqual([
      "0.0.0 A–H #0",
      "0.0.1 D–E #1",
      "0.0.2 B–G #2",
      "0.0.3 C–F #3",
      "0.1.0 ?–? #4",
      "0.1.1 ?–? #5",
      "0.2.0 ?–? #6",
    ]);
  });

  it("gives an 8-team double elimination both brackets and a grand final", async () => {
    const t = await makeTournament([swiss, { kind: "double_elim", teams: 8, bo: 3, finalBo: 5 }]);
    await swissPlayed(t.id);
    await seedNextStage(t, 0, 1, seeds(16));
    expect((await stageRows(t.id, 1)).map(place)).toEqual([
      "0.0.0",
      "0.0.1",
      "0.0.2",
      "0.0.3",
      "0.1.0",
      "0.1.1",
      "0.2.0",
      "1.0.0",
      "1.0.1",
      "1.1.0",
      "1.1.1",
      "1.2.0",
      "1.3.0",
      "2.0.0",
    ]);
  });

  it("replaces every row the target held, played or not, and no other", async () => {
    const t = await makeTournament([swiss, se(8)]);
    await swissPlayed(t.id);
    const old = await handRow({ tournamentId: t.id, stageId: 1, teamAId: "t-X", teamBId: "t-Y", scoreA: 2 });
    const source = (await stageRows(t.id, 0)).length;
    await seedNextStage(t, 0, 1, seeds(16));
    expect((await stageRows(t.id, 1)).map((m) => m.id)).not.toContain(old.id);
    expect(await stageRows(t.id, 1)).toHaveLength(7);
    expect(await stageRows(t.id, 0)).toHaveLength(source);
  });

  it.each([
    ["no target stage", [swiss], 0, 1, seeds(16), "Target stage not found"],
    ["two groups of 2 into 8", [groups, se(8)], 0, 1, seeds(8), "Not enough advancing teams: have 4, need 8"],
    ["a source past the end", [swiss, se(8)], 5, 1, seeds(16), "Not enough advancing teams: have 0, need 8"],
    ["a Swiss target", [swiss, { ...swiss, teams: 8 }], 0, 1, seeds(16), "Chaining Swiss stages not supported yet"],
    [
      "two advancing teams of one name",
      [swiss, se(8)],
      0,
      1,
      [...seeds(7), { id: "t-H", name: "A" }, ...seeds(16).slice(8)],
      "The seeding has a duplicate participant.",
    ],
  ])("refuses %s and deletes nothing", async (_, stages, source, target, seed, message) => {
    const t = await makeTournament(stages);
    if (stages[0] === groups) await groupsPlayed(t.id, seeds(8));
    else await swissPlayed(t.id);
    const kept = await handRow({ tournamentId: t.id, stageId: target, teamAId: "t-X", teamBId: "t-Y" });
    const before = (await listMatches()).length;
    await expect(seedNextStage(await reload(t.id), source, target, seed)).rejects.toThrow(message);
    expect((await listMatches()).length).toBe(before);
    expect((await listMatches()).map((m) => m.id)).toContain(kept.id);
  });
});

describe("advancing teams deleted since they qualified", () => {
  it.each([
    { deleted: ["t-C"], want: "C" },
    { deleted: ["t-G", "t-B"], want: "B, G" },
  ])("refuses a stage whose seeds include $deleted, names them, and writes nothing", async ({ deleted, want }) => {
    const t = await makeTournament([swiss, se(8)], { _swissSeed: seeds(16) });
    await swissPlayed(t.id);
    const kept = await handRow({ tournamentId: t.id, stageId: 1, teamAId: "t-A", teamBId: "t-B" });
    for (const id of deleted) await deleteTeam(id);
    const before = await listMatches();
    const failure = await seedNextStage(await reload(t.id), 0, 1, seeds(16)).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Failure);
    expect(failure).toMatchObject({ code: "bracket.seed_missing", values: { teams: want, n: "1" } });
    expect(await listMatches()).toEqual(before);
    expect((await listMatches()).map((m) => m.id)).toContain(kept.id);
  });

  it("fills the stage when the deleted team is not among those advancing", async () => {
    const t = await makeTournament([swiss, se(8)]);
    await swissPlayed(t.id);
    await deleteTeam("t-P");
    await seedNextStage(t, 0, 1, seeds(16));
    expect((await rowsOf(t.id, 1)).slice(0, 1)).toEqual(["0.0.0 A–H #0"]);
  });
});

describe("chained rows and the stored structure", () => {
  it("stores the chained structure over one initialised before, so results on its rows move teams on", async () => {
    const t = await makeTournament([swiss, se(8)], { _swissSeed: seeds(16) });
    await swissPlayed(t.id);
    await initStageStructure(await reload(t.id), 1);
    await seedNextStage(await reload(t.id), 0, 1, seeds(16));
    const stored = await storedStage(t.id, 1);
    expect([
      at(stored.stage ?? [], 0, "stored stage").name,
      ((await reload(t.id)).bracket as BracketData)._swissSeed,
    ]).toEqual(["Stage 2", seeds(16)]);
    const first = at(await stageRows(t.id, 1), 0, "row");
    await syncBracketResult(await reload(t.id), await score(first, 2, 0));
    expect((await rowsOf(t.id, 1)).slice(4)).toEqual(["0.1.0 A–? #4", "0.1.1 ?–? #5", "0.2.0 ?–? #6"]);
  });

  it("replaces a finished stage's structure", async () => {
    const t = await makeTournament([groups, se(4)]);
    await groupsPlayed(t.id, seeds(8));
    await seedNextStage(await reload(t.id), 0, 1, seeds(8));
    expect((await storedStage(t.id, 1)).stage![0]).toMatchObject({
      name: "Stage 2",
      type: "single_elimination",
    });
  });
});
