import { beforeEach, describe, expect, it } from "vitest";
import { updateMatch } from "../../core/db/matches";
import type { StageSpec } from "./format";
import { withTournament } from "./queue";
import type { Standing } from "./standings";
import { generateSwissRound, pairSwissRound } from "./swiss";
import { freshDb, handRow, makeTournament, place, seeds, stageRows, teams } from "./testkit";

beforeEach(freshDb);

const swiss = (extra: Partial<StageSpec> = {}): StageSpec => ({
  kind: "swiss",
  teams: 16,
  bo: 3,
  rounds: 5,
  winsToQualify: 3,
  lossesToEliminate: 3,
  ...extra,
});

/** A standings row: `name` (its id is `t-<name>`), record and Buchholz, teams met by name. */
function st(name: string, wins: number, losses: number, buchholz = 0, met: string[] = []): Standing {
  return { teamId: `t-${name}`, name, wins, losses, buchholz, opponents: met.map((n) => `t-${n}`), status: "active" };
}

const pairsOf = (list: ReturnType<typeof pairSwissRound>) =>
  list.map((p) => (p.teamB === null ? `${p.teamA.slice(2)} bye` : `${p.teamA.slice(2)}-${p.teamB.slice(2)}`));

describe("pairing rules", () => {
  it.each<[string, Standing[], string[]]>([
    [
      "groups go 2-0, 1-0, 1-1, 0-2; within a group by Buchholz, ties in standings order",
      [
        st("A", 2, 0),
        st("B", 2, 0),
        st("C", 1, 0, 1),
        st("D", 1, 0, 3),
        st("E", 1, 1),
        st("F", 1, 1),
        st("G", 0, 2),
        st("H", 0, 2),
      ],
      ["A-B", "D-C", "E-F", "G-H"],
    ],
    [
      "a team left over is carried into the next group and sorted there by Buchholz",
      [
        st("X1", 2, 1, 5),
        st("X2", 2, 1, 4),
        st("X3", 2, 1, 3),
        st("Y1", 1, 2, 6),
        st("Y2", 1, 2, 2),
        st("Y3", 1, 2, 1),
      ],
      ["X1-X2", "Y1-X3", "Y2-Y3"],
    ],
    [
      "the carried team keeps its place among equal Buchholz scores and is carried on again",
      [st("A", 2, 0, 1), st("B", 1, 0, 1), st("C", 1, 0, 1), st("D", 0, 1, 0)],
      ["A-B", "C-D"],
    ],
    [
      "the first team not met is taken",
      [st("A", 1, 1, 0, ["B"]), st("B", 1, 1, 0, ["A"]), st("C", 1, 1), st("D", 1, 1)],
      ["A-C", "B-D"],
    ],
    [
      "greedy: a later pair may rematch",
      [st("A", 1, 1, 0, ["B"]), st("B", 1, 1, 0, ["A", "D"]), st("C", 1, 1), st("D", 1, 1, 0, ["B"])],
      ["A-C", "B-D"],
    ],
    [
      "a team that met everyone plays the first again",
      [st("A", 1, 1, 0, ["B", "C", "D"]), st("B", 1, 1), st("C", 1, 1), st("D", 1, 1)],
      ["A-B", "C-D"],
    ],
    [
      "a team carried out of the last group gets the bye",
      [st("A", 1, 0), st("B", 0, 1), st("C", 0, 1)],
      ["A-B", "C bye"],
    ],
  ])("%s", (_, standings, expected) => {
    expect(pairsOf(pairSwissRound(standings, [], 1))).toEqual(expected);
  });

  it("pairs the first round by seed: upper half against lower half, the last seed of an odd field on a bye", () => {
    const seed = seeds(5);
    const active = ["E", "C", "A", "D", "B"].map((n) => st(n, 0, 0));
    expect(pairsOf(pairSwissRound(active, seed, 0))).toEqual(["A-C", "B-D", "E bye"]);
  });
});

describe("generateSwissRound", () => {
  it("pairs 16 seeds A to P as A-I … H-P", async () => {
    const t = await makeTournament([swiss()]);
    await generateSwissRound(t, 0, seeds(16), 0);
    const rows = await stageRows(t.id, 0);
    expect(rows.map((m) => `${place(m)} ${teams(m)}`)).toEqual(
      ["A–I", "B–J", "C–K", "D–L", "E–M", "F–N", "G–O", "H–P"].map((p, i) => `0.0.${i} ${p}`),
    );
    expect(
      rows.every((m) => m.format === "bo3" && m.bracketMatchId === null && m.extra === "" && m.startedAt === null),
    ).toBe(true);
  });

  it.each([
    [3, 5, "bo3", 2, ["A–C", "B–D", "E–E"]],
    [5, 3, "bo5", 3, ["A–B", "C–C"]],
    [1, 1, "bo1", 1, ["A–A"]],
  ])("bo %i with %i teams writes %s rows and a finished bye at %i:0", async (bo, count, format, byeScore, expected) => {
    const t = await makeTournament([swiss({ bo, teams: count })]);
    await generateSwissRound(t, 0, seeds(count), 0);
    const rows = await stageRows(t.id, 0);
    expect(rows.map(teams)).toEqual(expected);
    const bye = rows.at(-1)!;
    expect(bye).toMatchObject({ format, scoreA: byeScore, scoreB: 0, extra: "BYE", matchNumber: expected.length - 1 });
    expect(bye.startedAt).toBeGreaterThan(0);
    expect(bye.endedAt).toBe(bye.startedAt);
  });

  it("pairs round 2 by record in name order, and never a team off the seed list", async () => {
    const t = await makeTournament([swiss({ teams: 8 })]);
    await generateSwissRound(t, 0, seeds(8), 0);
    // E, B, G and D win their first matches.
    for (const m of await stageRows(t.id, 0)) {
      const aWins = ["B", "D"].includes(m.teamAId.slice(2));
      await updateMatch(m.id, { scoreA: aWins ? 2 : 0, scoreB: aWins ? 0 : 2 });
    }
    await handRow({ tournamentId: t.id, stageId: 0, roundId: 0, teamAId: "t-Z", teamBId: "t-Z", scoreA: 2 });
    await generateSwissRound(t, 0, seeds(8), 1);
    const round1 = (await stageRows(t.id, 0)).filter((m) => m.roundId === 1);
    expect(round1.map((m) => `${m.matchNumber} ${teams(m)}`)).toEqual(["0 B–D", "1 E–G", "2 A–C", "3 F–H"]);
  });

  it.each([
    ["a round-robin stage", [{ kind: "round_robin", teams: 4, bo: 1 } as StageSpec], 0, "Stage is not Swiss"],
    ["a stage outside the format", [swiss()], 1, "Stage is not Swiss"],
  ])("refuses %s", async (_, stages, index, message) => {
    const t = await makeTournament(stages);
    await expect(generateSwissRound(t, index, seeds(4), 0)).rejects.toThrow(message);
    expect(await stageRows(t.id, index)).toEqual([]);
  });

  it("refuses a round that has rows, and a stage where every team is done", async () => {
    const t = await makeTournament([swiss({ teams: 2, winsToQualify: 1, lossesToEliminate: 1 })]);
    await handRow({ tournamentId: t.id, stageId: 0, roundId: 1, teamAId: "t-A", teamBId: "t-B" });
    await expect(generateSwissRound(t, 0, seeds(2), 1)).rejects.toThrow("Round 2 already generated");
    await handRow({ tournamentId: t.id, stageId: 0, roundId: 0, teamAId: "t-A", teamBId: "t-B", scoreA: 2 });
    await expect(generateSwissRound(t, 0, seeds(2), 2)).rejects.toThrow("No active teams left for this round");
    expect(await stageRows(t.id, 0)).toHaveLength(2);
  });

  it("two requests for one round through the tournament queue write it once", async () => {
    const t = await makeTournament([swiss({ teams: 4 })]);
    const ask = () => withTournament(t.id, (fresh) => generateSwissRound(fresh, 0, seeds(4), 0));
    const outcomes = await Promise.allSettled([ask(), ask()]);
    expect(outcomes.map((o) => o.status)).toEqual(["fulfilled", "rejected"]);
    expect(String((outcomes[1] as PromiseRejectedResult).reason)).toContain("Round 1 already generated");
    expect(await stageRows(t.id, 0)).toHaveLength(2);
  });
});
