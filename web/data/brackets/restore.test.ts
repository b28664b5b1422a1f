// What an operator does when something went wrong keeps the bracket true: a backup restored over
// a bracket that went on, a team put right on a decided row, teams reversed, one stage rebuilt
// while another plays on.
import { beforeEach, describe, expect, it } from "vitest";
import { getMatch, type Match } from "../../core/db/matches";
import { importBackup, prepareExport } from "../../app/backup/backup";
import { installSqlFake } from "../../test/sqlFake";
import { storeHandlers } from "../../test/storeFake";
import { getDb, resetDbForTests } from "../../core/db/db";
import { initialMatchFields, reverseTeams } from "../matches/editor.rules";
import type { StageSpec } from "./format";
import { seedNextStage } from "./chaining";
import { generateBracket, initStageStructure } from "./generation";
import { saveMatch } from "./queue";
import { generateSwissRound } from "./swiss";
import { BracketRefusal } from "./sync";
import { placeMatchTeams } from "./sync";
import { makeTournament, place, reload, seeds, stageRows, storeTeams, storedStage, teams } from "./testkit";

let bundle = "";
beforeEach(async () => {
  resetDbForTests();
  await installSqlFake({ ...storeHandlers({}), delete_avatar: () => null, import_bundle: () => bundle });
});

const se = (n: number): StageSpec => ({ kind: "single_elim", teams: n, bo: 3, finalBo: 5 });

const rowAt = async (tournamentId: string, at: string, stage = 0): Promise<Match> => {
  const found = (await stageRows(tournamentId, stage)).find((m) => place(m) === at);
  if (!found) throw new Error(`no row ${at} in stage ${stage}`);
  return found;
};

/** Enters a series result as the matches screen's editor saves it. */
async function result(tournamentId: string, at: string, a: number, b: number, stage = 0): Promise<void> {
  const m = await rowAt(tournamentId, at, stage);
  await saveMatch(m.id, { ...initialMatchFields(m), scoreA: a, scoreB: b });
}

const rows = async (tournamentId: string, stage = 0) =>
  (await stageRows(tournamentId, stage)).map((m) => `${place(m)} ${teams(m)} ${m.scoreA}:${m.scoreB}`);

const exportMatches = async () => (await prepareExport(new Set(["matches"]))).json;
const importMatches = (json: string) => {
  bundle = json;
  return importBackup("/tmp/backup.zip", new Set(["matches"]));
};

async function eightTeams() {
  const t = await makeTournament([se(8)]);
  await generateBracket(t, seeds(8));
  return t;
}

const roundOne = async (id: string) => {
  for (const at of ["0.0.0", "0.0.1", "0.0.2", "0.0.3"]) await result(id, at, 2, 0);
};

describe("restoring an earlier backup into the same profile", () => {
  it("round 1 exported, semis and final played, the export imported: the semis can be played again", async () => {
    const t = await eightTeams();
    await roundOne(t.id);
    const afterRoundOne = await rows(t.id);
    const saved = await exportMatches();
    await result(t.id, "0.1.0", 2, 1);
    await result(t.id, "0.1.1", 0, 2);
    await result(t.id, "0.2.0", 3, 0);

    const report = await importMatches(saved);
    expect(report?.unfollowed).toEqual([]);
    expect(await rows(t.id)).toEqual(afterRoundOne);
    // The semi takes a result again, and it moves its winner into the final.
    await result(t.id, "0.1.1", 2, 0);
    expect(await rows(t.id)).toEqual([...afterRoundOne.slice(0, 5), "0.1.1 B–C 2:0", "0.2.0 ?–B 0:0"]);
    const final = (await storedStage(t.id, 0)).match!.find((m) => m.id === 6)!;
    expect([(final.opponent1 as { id: number | null }).id, (final.opponent2 as { id: number }).id]).toEqual([null, 1]);
  });

  it("a restored result the bracket cannot follow keeps its row and is named", async () => {
    const t = await eightTeams();
    await roundOne(t.id);
    const env = JSON.parse(await exportMatches()) as { matches: Match[] };
    // A final with a result while its semis were never played.
    const final = env.matches.find((m) => m.bracketMatchId === 6)!;
    Object.assign(final, { teamAId: "t-A", teamBId: "t-C", scoreA: 3 });
    const report = await importMatches(JSON.stringify(env));
    expect(report?.unfollowed.map((u) => [u.row.id, u.reason])).toEqual([[final.id, "notReady"]]);
    expect((await getMatch(final.id))?.scoreA).toBe(3);
    expect((await storedStage(t.id, 0)).match!.find((m) => m.id === 6)?.opponent1).toMatchObject({ id: null });
  });

  it("a backup made before the bracket was generated again: its rows are refused and named, one row per bracket match stays", async () => {
    const t = await eightTeams();
    await roundOne(t.id);
    const saved = await exportMatches();
    await generateBracket(await reload(t.id), seeds(8));
    await result(t.id, "0.0.0", 0, 2);
    const now = await rows(t.id);
    const structure = await storedStage(t.id, 0);

    const report = await importMatches(saved);
    expect(report?.matches).toBe(0);
    expect(report?.refused.map((m) => `${place(m)} ${teams(m)} ${m.scoreA}:${m.scoreB}`)).toEqual([
      "0.0.0 A–H 2:0",
      "0.0.1 D–E 2:0",
      "0.0.2 B–G 2:0",
      "0.0.3 C–F 2:0",
      "0.1.0 A–D 0:0",
      "0.1.1 B–C 0:0",
      "0.2.0 ?–? 0:0",
    ]);
    expect(await rows(t.id)).toEqual(now);
    expect(await storedStage(t.id, 0)).toEqual(structure);
  });
});

describe("a result and what it moves are written together", () => {
  it("a bracket write that fails writes neither the result nor the rows it would fill", async () => {
    const t = await eightTeams();
    await result(t.id, "0.0.0", 2, 0);
    const before = await rows(t.id);
    const structure = await storedStage(t.id, 0);
    // The structure's write is the last of the result's: it fails as a full disk would.
    const db = await getDb();
    await db.execute(
      "CREATE TRIGGER no_bracket BEFORE UPDATE OF bracket ON tournaments BEGIN SELECT RAISE(ABORT, 'disk full'); END",
    );
    await expect(result(t.id, "0.0.1", 2, 1)).rejects.toThrow(/disk full/);
    expect(await rows(t.id)).toEqual(before);
    expect(await storedStage(t.id, 0)).toEqual(structure);
    // Once it can be written, the same result goes through whole.
    await db.execute("DROP TRIGGER no_bracket");
    await result(t.id, "0.0.1", 2, 1);
    expect((await rows(t.id)).filter((r) => r.startsWith("0.0.1") || r.startsWith("0.1.0"))).toEqual([
      "0.0.1 D–E 2:1",
      "0.1.0 A–D 0:0",
    ]);
  });
});

describe("team changes on bracket rows", () => {
  it("a team put in place of a round-1 winner takes its place in the semi, while the semi waits", async () => {
    const t = await eightTeams();
    await result(t.id, "0.0.0", 2, 0);
    expect((await rows(t.id))[4]).toBe("0.1.0 A–? 0:0");
    const first = await rowAt(t.id, "0.0.0");
    await saveMatch(first.id, { ...initialMatchFields(first), teamAId: "t-Z" });
    expect((await rows(t.id)).slice(0, 5)).toEqual([
      "0.0.0 Z–H 2:0",
      "0.0.1 D–E 0:0",
      "0.0.2 B–G 0:0",
      "0.0.3 C–F 0:0",
      "0.1.0 Z–? 0:0",
    ]);
  });

  it.each<[string, (t: string) => Promise<void>, Partial<Match>, string]>([
    ["a team that already plays another round-1 match", async () => {}, { teamAId: "t-D" }, "teamTwice"],
    [
      "a new team once the semi it would reach has started",
      async (id) => {
        await result(id, "0.0.1", 2, 0);
        await result(id, "0.1.0", 1, 0);
      },
      { teamAId: "t-Z" },
      "laterStarted",
    ],
  ])("refuses %s and writes nothing", async (_, setUp, change, reason) => {
    const t = await eightTeams();
    await result(t.id, "0.0.0", 2, 0);
    await setUp(t.id);
    const before = await rows(t.id);
    const structure = await storedStage(t.id, 0);
    const first = await rowAt(t.id, "0.0.0");
    const refused = await saveMatch(first.id, { ...initialMatchFields(first), ...change }).catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(BracketRefusal);
    expect((refused as BracketRefusal).reason).toBe(reason);
    expect(await rows(t.id)).toEqual(before);
    expect(await storedStage(t.id, 0)).toEqual(structure);
  });

  it("reversed teams of a decided row keep the bracket's winner, and a later correction reads them right", async () => {
    const t = await eightTeams();
    await result(t.id, "0.0.0", 2, 0);
    const first = await rowAt(t.id, "0.0.0");
    await saveMatch(first.id, reverseTeams(initialMatchFields(first)));
    expect((await rows(t.id)).slice(0, 1)).toEqual(["0.0.0 H–A 0:2"]);
    const reported = (await storedStage(t.id, 0)).match!.find((m) => m.id === 0)!;
    expect([
      (reported.opponent1 as { result?: string }).result,
      (reported.opponent2 as { result?: string }).result,
    ]).toEqual(["win", "loss"]);
    // H wins after all, entered on the reversed row: H goes on in A's place.
    await result(t.id, "0.0.0", 2, 1);
    expect((await rows(t.id)).filter((r) => r.startsWith("0.0.0") || r.startsWith("0.1.0"))).toEqual([
      "0.0.0 H–A 2:1",
      "0.1.0 H–? 0:0",
    ]);
  });
});

describe("each stage keeps its own structure", () => {
  it("stage 1 initialised again after stage 2 was filled: both stages still move on", async () => {
    const t = await makeTournament([se(4), se(4)]);
    await storeTeams(seeds(4));
    await generateBracket(t, seeds(4));
    for (const [at, a, b] of [
      ["0.0.0", 2, 0],
      ["0.0.1", 2, 0],
      ["0.1.0", 3, 0],
    ] as const)
      await result(t.id, at, a, b);
    await seedNextStage(await reload(t.id), 0, 1, seeds(4));
    await initStageStructure(await reload(t.id), 0);

    // Stage 2 plays to its final on its own structure.
    await result(t.id, "0.0.0", 2, 0, 1);
    await result(t.id, "0.0.1", 0, 2, 1);
    expect((await rows(t.id, 1)).at(-1)).toMatch(/^0\.1\.0 \w–\w 0:0$/);
    // Stage 1 is played again from the new structure.
    await placeMatchTeams(await reload(t.id), 0, 0, "t-A", "t-D");
    await placeMatchTeams(await reload(t.id), 0, 0, "t-B", "t-C");
    await result(t.id, "0.0.0", 2, 0);
    expect(await rows(t.id)).toEqual(["0.0.0 A–D 2:0", "0.0.1 B–C 0:0", "0.1.0 A–? 0:0"]);
    expect((await rows(t.id, 1)).at(-1)).toMatch(/^0\.1\.0 \w–\w 0:0$/);
  });
});

describe("Swiss results", () => {
  const swiss: StageSpec = {
    kind: "swiss",
    teams: 4,
    bo: 1,
    rounds: 2,
    winsToQualify: 2,
    lossesToEliminate: 2,
    advance: 2,
  };

  async function swissThenFinal() {
    const t = await makeTournament([swiss, { kind: "single_elim", teams: 2, bo: 3, finalBo: 3 }]);
    await generateSwissRound(t, 0, seeds(4), 0);
    return t;
  }

  it("a BO1 card both teams won is refused and the row keeps its result", async () => {
    const t = await swissThenFinal();
    await result(t.id, "0.0.0", 1, 0);
    const refused = await result(t.id, "0.0.0", 1, 1).catch((e: unknown) => e);
    expect((refused as BracketRefusal).reason).toBe("twoWinners");
    expect((await rows(t.id))[0]).toMatch(/ 1:0$/);
  });

  it("a correction after the next stage began is refused, naming its started match; before that it goes through", async () => {
    const t = await swissThenFinal();
    await result(t.id, "0.0.0", 1, 0);
    await result(t.id, "0.0.1", 1, 0);
    await initStageStructure(await reload(t.id), 1);
    const final = await rowAt(t.id, "0.0.0", 1);
    await saveMatch(final.id, { ...initialMatchFields(final), teamAId: "t-A", teamBId: "t-B" });
    await result(t.id, "0.0.0", 0, 1);
    await result(t.id, "0.0.0", 1, 0);

    await result(t.id, "0.0.0", 1, 0, 1);
    const before = await rows(t.id);
    const refused = await result(t.id, "0.0.0", 0, 1).catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(BracketRefusal);
    expect((refused as BracketRefusal).reason).toBe("nextStageStarted");
    expect((refused as BracketRefusal).other?.id).toBe(final.id);
    expect(await rows(t.id)).toEqual(before);
  });
});
