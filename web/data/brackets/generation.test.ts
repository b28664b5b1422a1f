import { beforeEach, describe, expect, it } from "vitest";
import { listMatches, updateMatch, type Match } from "../../core/db/matches";
import type { Tournament } from "../../core/db/tournaments";
import type { StageSpec } from "./format";
import { buildFirstStage, generateBracket, initStageStructure, padSeeding, toGeneratorType } from "./generation";
import type { BracketData } from "./store";
import { seedNextStage } from "./chaining";
import { generateSwissRound } from "./swiss";
import {
  freshDb,
  handRow,
  makeTournament,
  place,
  reload,
  seeds,
  sql,
  stageRows,
  storeTeams,
  storedStage,
  teams,
} from "./testkit";
import { at } from "../../test/present";

beforeEach(freshDb);

const se = (teamsCount: number, extra: Partial<StageSpec> = {}): StageSpec => ({
  kind: "single_elim",
  teams: teamsCount,
  bo: 3,
  finalBo: 5,
  ...extra,
});
const de = (teamsCount: number): StageSpec => ({ kind: "double_elim", teams: teamsCount, bo: 3, finalBo: 5 });
const rr = (teamsCount: number, groupCount?: number): StageSpec => ({
  kind: "round_robin",
  teams: teamsCount,
  bo: 1,
  ...(groupCount ? { groupCount } : {}),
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

describe("helpers", () => {
  it.each([
    ["single_elim", "single_elimination"],
    ["double_elim", "double_elimination"],
    ["round_robin", "round_robin"],
  ])("%s builds as %s", (kind, type) => {
    expect(toGeneratorType(kind)).toBe(type);
  });

  it("refuses a kind the generator does not build, naming it last", () => {
    expect(() => toGeneratorType("swiss")).toThrow(/does not support.*: swiss$/);
  });

  it("pads a seeding up to the size and never shortens it", () => {
    expect(padSeeding(["a"], 3)).toEqual(["a", null, null]);
    expect(padSeeding(["a", "b", "c"], 2)).toEqual(["a", "b", "c"]);
  });

  it("buildFirstStage refuses a missing format and a Swiss first stage", async () => {
    await expect(buildFirstStage({ format: null }, seeds(8))).rejects.toThrow("Tournament has no format defined");
    await expect(buildFirstStage({ format: { preset: "custom", stages: [] } }, seeds(8))).rejects.toThrow(
      "Tournament has no format defined",
    );
    await expect(buildFirstStage({ format: { preset: "custom", stages: [swiss] } }, seeds(8))).rejects.toThrow(
      "Use generateSwissRound() for Swiss stages",
    );
  });
});

describe("generateBracket", () => {
  const shown = (m: Match) =>
    `${place(m)} ${teams(m)} ${m.format}${m.extra === "BYE" ? ` BYE ${m.scoreA}-${m.scoreB}` : ""}`;

  it.each([
    [
      "8 single elimination: every round, later ones waiting",
      [se(8)],
      8,
      [
        "0.0.0 A–H bo3",
        "0.0.1 D–E bo3",
        "0.0.2 B–G bo3",
        "0.0.3 C–F bo3",
        "0.1.0 ?–? bo3",
        "0.1.1 ?–? bo3",
        "0.2.0 ?–? bo5",
      ],
    ],
    [
      "8 double elimination: both brackets and the grand final",
      [de(8)],
      8,
      [
        "0.0.0 A–H bo3",
        "0.0.1 D–E bo3",
        "0.0.2 B–G bo3",
        "0.0.3 C–F bo3",
        "0.1.0 ?–? bo3",
        "0.1.1 ?–? bo3",
        "0.2.0 ?–? bo3",
        "1.0.0 ?–? bo3",
        "1.0.1 ?–? bo3",
        "1.1.0 ?–? bo3",
        "1.1.1 ?–? bo3",
        "1.2.0 ?–? bo3",
        "1.3.0 ?–? bo3",
        "2.0.0 ?–? bo5",
      ],
    ],
    [
      "5 teams in 8 slots: the top seeds' byes decided and moved on",
      [se(8)],
      5,
      [
        "0.0.0 A–A bo3 BYE 2-0",
        "0.0.1 D–E bo3",
        "0.0.2 B–B bo3 BYE 2-0",
        "0.0.3 C–C bo3 BYE 2-0",
        "0.1.0 A–? bo3",
        "0.1.1 B–C bo3",
        "0.2.0 ?–? bo5",
      ],
    ],
    ["2 teams: the final alone over finalBo", [se(2)], 2, ["0.0.0 A–B bo5"]],
    [
      "a round robin of 4",
      [rr(4)],
      4,
      ["0.0.0 A–D bo1", "0.0.1 C–B bo1", "0.1.0 B–D bo1", "0.1.1 A–C bo1", "0.2.0 C–D bo1", "0.2.1 B–A bo1"],
    ],
  ])("%s", async (_, stages, count, expected) => {
    const t = await makeTournament(stages);
    await generateBracket(t, seeds(count));
    const rows = await stageRows(t.id, 0);
    expect(rows.map(shown)).toEqual(expected);
    expect(
      rows.every(
        (m) =>
          (m.extra === "BYE" || (m.scoreA === 0 && m.scoreB === 0)) &&
          m.vetos.length === 7 &&
          m.bracketMatchId !== null,
      ),
    ).toBe(true);
    expect(Object.keys((await reload(t.id)).bracket as object)).toEqual(["stages"]);
    const stored = await storedStage(t.id, 0);
    expect(Object.keys(stored)).toEqual(["participant", "stage", "group", "round", "match", "match_game", "_teams"]);
    expect(at(stored.stage ?? [], 0, "stored stage").name).toBe("Stage 1");
  });

  it("links each row to its generator match", async () => {
    const t = await makeTournament([se(8)]);
    await generateBracket(t, seeds(8));
    expect((await stageRows(t.id, 0)).map((m) => m.bracketMatchId)).toEqual([0, 1, 2, 3, 4, 5, 6]);
  });

  it("makes groups 0 and 1 of six rows each for 8 teams in 2 groups", async () => {
    const t = await makeTournament([rr(8, 2)]);
    await generateBracket(t, seeds(8));
    const rows = await stageRows(t.id, 0);
    expect([0, 1].map((g) => rows.filter((m) => m.groupId === g).length)).toEqual([6, 6]);
  });

  it("a Swiss first stage only clears its own rows and keeps the stored bracket", async () => {
    const stored: BracketData = { match: [], _swissSeed: seeds(2) };
    const t = await makeTournament([swiss, se(8)], stored);
    await handRow({ tournamentId: t.id, stageId: 0, bracketMatchId: 0, teamAId: "t-A", teamBId: "t-B" });
    const later = await handRow({ tournamentId: t.id, stageId: 1, bracketMatchId: 3, teamAId: "t-C", teamBId: "t-D" });
    await handRow({ tournamentId: t.id, stageId: 0, teamAId: "t-A", teamBId: "t-B" });
    await generateBracket(t, seeds(8));
    expect((await listMatches()).map((m) => m.id)).toEqual([later.id]);
    expect((await reload(t.id)).bracket).toEqual(stored);
  });

  it.each([
    [
      "two teams of one name",
      [se(4)],
      [...seeds(["A", "B", "C"]), { id: "t-A2", name: "A" }],
      "The seeding has a duplicate participant.",
    ],
  ])("refuses %s and loses nothing", async (_, stages, seeding, message) => {
    const earlier: BracketData = { stage: [{ name: "Stage 1", id: 0 }], match: [{ id: 0 }], _swissSeed: seeds(2) };
    const t = await makeTournament(stages, earlier);
    const old = await handRow({ tournamentId: t.id, stageId: 0, bracketMatchId: 0, teamAId: "t-A", teamBId: "t-B" });
    await expect(generateBracket(t, seeding)).rejects.toThrow(message);
    expect((await listMatches()).map((m) => m.id)).toEqual([old.id]);
    expect((await reload(t.id)).bracket).toEqual(earlier);
  });

  it("generating stage 0 keeps stage 1's rows, results and structure", async () => {
    const t = await makeTournament([se(4), se(2)]);
    await initStageStructure(t, 1);
    const final = at(await stageRows(t.id, 1), 0, "stage 1 row");
    await updateMatch(final.id, { teamAId: "t-X", teamBId: "t-Y", scoreA: 1 });
    const later = await stageRows(t.id, 1);
    const structure = await storedStage(t.id, 1);
    await generateBracket(await reload(t.id), seeds(4));
    expect(await stageRows(t.id, 1)).toEqual(later);
    expect(await storedStage(t.id, 1)).toEqual(structure);
    expect(at((await storedStage(t.id, 0)).stage ?? [], 0, "stored stage").name).toBe("Stage 1");
  });

  it.each([
    ["single_elim", 12, 16, 15],
    ["double_elim", 12, 16, 30],
    ["single_elim", 6, 8, 7],
  ] as const)("a %s of %i teams is a bracket of %i with byes", async (kind, teams, size, rows) => {
    const t = await makeTournament([{ kind, teams, bo: 1 }]);
    await generateBracket(t, seeds(teams));
    const stage = await stageRows(t.id, 0);
    expect(stage).toHaveLength(rows);
    expect((await storedStage(t.id, 0)).participant).toHaveLength(teams);
    // The fewest seeds the stage takes fit too: the places beyond them are byes.
    const fewer = await makeTournament([{ kind, teams, bo: 1 }]);
    await generateBracket(fewer, seeds(Math.floor(teams / 2) + 1));
    expect((await storedStage(fewer.id, 0)).participant).toHaveLength(Math.floor(teams / 2) + 1);
    expect(at((await storedStage(t.id, 0)).stage ?? [], 0, "stage").settings).toMatchObject({ size });
    // The top seeds get the byes: seeds 1 to size − teams wait in round 2.
    const byes = stage.filter((m) => m.extra === "BYE").map((m) => m.teamAId);
    expect(byes.slice(0, size - teams).sort()).toEqual(
      seeds(size - teams)
        .map((s) => s.id)
        .sort(),
    );
  });
});

describe("initStageStructure", () => {
  it("builds every match of an 8-team single elimination without teams, the final over finalBo", async () => {
    const t = await makeTournament([swiss, se(8)], { _swissSeed: seeds(3) });
    await initStageStructure(t, 1);
    const rows = await stageRows(t.id, 1);
    expect(rows.map((m) => `${place(m)} ${teams(m)} ${m.format} #${m.bracketMatchId}`)).toEqual([
      "0.0.0 ?–? bo3 #0",
      "0.0.1 ?–? bo3 #1",
      "0.0.2 ?–? bo3 #2",
      "0.0.3 ?–? bo3 #3",
      "0.1.0 ?–? bo3 #4",
      "0.1.1 ?–? bo3 #5",
      "0.2.0 ?–? bo5 #6",
    ]);
    const stored = await storedStage(t.id, 1);
    expect(at(stored.stage ?? [], 0, "stored stage").name).toBe("Stage 2");
    expect(stored.participant!.map((p) => p.name)).toEqual(Array.from({ length: 8 }, (_, i) => `__slot_${i}__`));
    expect((await reload(t.id)).bracket).toMatchObject({ _swissSeed: seeds(3) });
    expect(Object.keys((await reload(t.id)).bracket as object)).toEqual(["stages", "_swissSeed"]);
  });

  it("gives an 8-team double elimination 14 rows in three groups", async () => {
    const t = await makeTournament([de(8)]);
    await initStageStructure(t, 0);
    const rows = await stageRows(t.id, 0);
    const perRound = (g: number) =>
      [...new Set(rows.filter((m) => m.groupId === g).map((m) => m.roundId))].map(
        (r) => rows.filter((m) => m.groupId === g && m.roundId === r).length,
      );
    expect([perRound(0), perRound(1), perRound(2)]).toEqual([[4, 2, 1], [2, 2, 1, 1], [1]]);
    expect(rows.filter((m) => m.format === "bo5").map(place)).toEqual(["2.0.0"]);
    expect((await reload(t.id)).bracket).not.toHaveProperty("_swissSeed");
  });

  it("deletes the stage's hand-added rows and leaves other stages", async () => {
    const t = await makeTournament([rr(4), se(4)]);
    const own = await handRow({ tournamentId: t.id, stageId: 1, teamAId: "t-A", teamBId: "t-B" });
    const other = await handRow({ tournamentId: t.id, stageId: 0, teamAId: "t-A", teamBId: "t-B" });
    await initStageStructure(t, 1);
    const ids = (await listMatches()).map((m) => m.id);
    expect(ids).not.toContain(own.id);
    expect(ids).toContain(other.id);
    expect(await stageRows(t.id, 1)).toHaveLength(3);
  });

  it.each([
    ["a stage index outside the format", [se(4)], 1, "Stage not found"],
    ["a Swiss stage", [swiss], 0, "Swiss stages don't use linked bracket structure"],
    // Paired by hand two teams to a match, a bye would never get its team.
    ["six teams in a single elimination", [se(6)], 0, "An empty bracket needs a power-of-two size, not 6"],
  ])("refuses %s and loses nothing", async (_, stages, index, message) => {
    const t = await makeTournament(stages, { _swissSeed: seeds(2) });
    const row = await handRow({ tournamentId: t.id, stageId: index, teamAId: "t-A", teamBId: "t-B" });
    await expect(initStageStructure(t, index)).rejects.toThrow(message);
    expect((await listMatches()).map((m) => m.id)).toEqual([row.id]);
    expect((await reload(t.id)).bracket).toEqual({ _swissSeed: seeds(2) });
  });
});

describe("writing a built stage", () => {
  /** The writing calls to the SQL plugin made since call number `from`. */
  const writesSince = (from: number) =>
    sql.fake.calls
      .slice(from)
      .map((c) => c.cmd)
      .filter((c) => c === "plugin:sql|execute" || c === "plugin:sql|batch");

  it.each<[string, StageSpec[], (t: Tournament) => Promise<void>]>([
    ["generating stage 0", [se(8)], (t) => generateBracket(t, seeds(8))],
    ["initialising stage 0", [se(8)], (t) => initStageStructure(t, 0)],
    ["filling stage 1 from stage 0", [rr(4), se(4)], (t) => seedNextStage(t, 0, 1, seeds(4))],
    ["pairing a Swiss round", [swiss], (t) => generateSwissRound(t, 0, seeds(16), 0)],
  ])("%s is one native write; a failing row leaves the old rows and structure", async (_, stages, write) => {
    const earlier: BracketData = { stage: [{ name: "Stage 1", id: 0 }], match: [{ id: 0 }], _swissSeed: seeds(2) };
    const t = await makeTournament(stages, earlier);
    await storeTeams(seeds(16));
    const old = await handRow({
      tournamentId: t.id,
      stageId: stages.length - 1,
      roundId: 7,
      bracketMatchId: 0,
      teamAId: "t-A",
      teamBId: "t-B",
    });
    let inserts = 0;
    sql.beforeStatement = (q) => {
      if (q.startsWith("INSERT INTO matches") && ++inserts === 3) throw new Error("database or disk is full");
    };
    const before = sql.fake.calls.length;
    await expect(write(t)).rejects.toThrow(/^batch statement \d+: database or disk is full$/);
    expect(writesSince(before)).toEqual(["plugin:sql|batch"]);
    expect((await listMatches()).map((m) => m.id)).toEqual([old.id]);
    expect((await reload(t.id)).bracket).toEqual(earlier);

    sql.beforeStatement = null;
    const from = sql.fake.calls.length;
    await write(await reload(t.id));
    expect(writesSince(from)).toEqual(["plugin:sql|batch"]);
  });
});
