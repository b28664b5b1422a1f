import { beforeEach, describe, expect, it } from "vitest";
import { listMatches, type Match } from "../../core/db/matches";
import type { StageSpec } from "./format";
import { generateBracket, initStageStructure } from "./generation";
import { queueBracketSync, withTournament } from "./queue";
import { queryClient } from "../../core/query/queryClient";
import type { BracketData } from "./store";
import { addStageMatch, placeMatchTeams, syncBracketResult } from "./sync";
import {
  freshDb,
  handRow,
  makeTournament,
  place,
  reload,
  score,
  seeds,
  stageRows,
  storedStage,
  teams,
} from "./testkit";
import { at } from "../../test/present";

beforeEach(freshDb);

const se = (n: number, bo = 3): StageSpec => ({ kind: "single_elim", teams: n, bo, finalBo: 5 });
const de = (n: number): StageSpec => ({ kind: "double_elim", teams: n, bo: 3, finalBo: 5 });

/** An initialised stage 0 with the given pairs placed into round 0. */
async function initialised(stage: StageSpec, pairs: [string, string][], bracket: BracketData | null = null) {
  const t = await makeTournament([stage], bracket);
  await initStageStructure(t, 0);
  for (const [a, b] of pairs) await placeMatchTeams(t, 0, 0, `t-${a}`, `t-${b}`);
  return t;
}

const row = async (tournamentId: string, at: string): Promise<Match> =>
  (await stageRows(tournamentId, 0)).find((m) => place(m) === at)!;

/** Scores a row and syncs it on the tournament as stored, as the dialog does. */
async function play(tournamentId: string, at: string, a: number, b: number): Promise<void> {
  const scored = await score(await row(tournamentId, at), a, b);
  await syncBracketResult(await reload(tournamentId), scored);
}

const structureMatch = async (tournamentId: string, id: number) =>
  (await storedStage(tournamentId, 0)).match!.find((m) => m.id === id)!;

describe("syncBracketResult moves teams on", () => {
  it("puts the winners of an initialised single elimination into the next row, side by side", async () => {
    const t = await initialised(se(8), [
      ["A", "H"],
      ["D", "E"],
    ]);
    await play(t.id, "0.0.0", 2, 0);
    expect(teams(await row(t.id, "0.1.0"))).toBe("A–?");
    await play(t.id, "0.0.1", 2, 1);
    expect(teams(await row(t.id, "0.1.0"))).toBe("A–D");
    expect(await structureMatch(t.id, 0)).toMatchObject({
      opponent1: { score: 2, result: "win" },
      opponent2: { score: 0, result: "loss" },
    });
    expect(await structureMatch(t.id, 1)).toMatchObject({
      opponent1: { score: 2, result: "win" },
      opponent2: { score: 1, result: "loss" },
    });
  });

  it("drops the loser of an upper first-round match into a lower first-round row", async () => {
    const t = await initialised(de(8), [["A", "H"]]);
    await play(t.id, "0.0.0", 0, 2);
    expect(teams(await row(t.id, "0.1.0"))).toBe("H–?");
    expect(teams(await row(t.id, "1.0.0"))).toBe("A–?");
  });

  it("a correction while the next match is open replaces the team that moved on", async () => {
    const t = await initialised(se(4), [
      ["A", "D"],
      ["B", "C"],
    ]);
    await play(t.id, "0.0.0", 2, 0);
    await play(t.id, "0.0.0", 1, 2);
    expect(teams(await row(t.id, "0.1.0"))).toBe("D–?");
  });

  it.each([
    [1, 1, 0, true],
    [3, 1, 0, false],
    [3, 2, 1, true],
    [5, 2, 0, false],
    [5, 3, 2, true],
  ])("a bo%i row at %i–%i finishes: %s", async (bo, a, b, finished) => {
    const t = await initialised(se(4, bo), [["A", "D"]]);
    await play(t.id, "0.0.0", a, b);
    expect(teams(await row(t.id, "0.1.0"))).toBe(finished ? "A–?" : "?–?");
  });

  it("on a generated bracket the winner lands in the next round's row and nothing else changes", async () => {
    const t = await makeTournament([se(8)]);
    await generateBracket(t, seeds(8));
    const before = await listMatches();
    await play(t.id, "0.0.0", 2, 0);
    expect((await structureMatch(t.id, 4)).opponent1).toEqual({ id: 0 });
    expect(teams(await row(t.id, "0.1.0"))).toBe("A–?");
    const after = await listMatches();
    const untouched = (m: Match) => !["0.0.0", "0.1.0"].includes(place(m));
    expect(after.filter(untouched)).toEqual(before.filter(untouched));
  });

  it("keeps the recorded seeding", async () => {
    const t = await initialised(se(4), [["A", "D"]], { _swissSeed: seeds(4) });
    await play(t.id, "0.0.0", 2, 0);
    expect(((await reload(t.id)).bracket as BracketData)._swissSeed).toEqual(seeds(4));
  });
});

describe("syncBracketResult leaves everything else alone", () => {
  async function unchanged(t: { id: string }, run: () => Promise<unknown>, rejects?: string) {
    const bracket = (await reload(t.id)).bracket;
    const rows = await listMatches();
    if (rejects) await expect(run()).rejects.toThrow(rejects);
    else await run();
    expect((await reload(t.id)).bracket).toEqual(bracket);
    expect(await listMatches()).toEqual(rows);
  }

  it.each([
    ["a row with one empty team", { teamBId: "" }],
    ["a row without bracket link", { bracketMatchId: null }],
    ["a row of a stage without structure", { stageId: 1 }],
    ["a row of a stage outside the format", { stageId: 5 }],
    ["a row whose match is not in the structure", { bracketMatchId: 99 }],
    ["a row whose format never finishes", { format: "bo9" }],
  ])("%s", async (_, change) => {
    const t = await makeTournament([se(4), se(4)]);
    await initStageStructure(t, 0);
    await placeMatchTeams(t, 0, 0, "t-A", "t-D");
    const r = { ...(await row(t.id, "0.0.0")), scoreA: 2, scoreB: 0, ...change } as Match;
    await unchanged(t, () => syncBracketResult(t, r));
  });

  it.each([
    ["round_robin", { kind: "round_robin", teams: 4, bo: 3 }],
    ["swiss", { kind: "swiss", teams: 4, bo: 3 }],
  ] as const)("a %s row", async (_, stage) => {
    const t = await makeTournament([se(4)]);
    await initStageStructure(t, 0);
    await placeMatchTeams(t, 0, 0, "t-A", "t-D");
    const r = { ...(await row(t.id, "0.0.0")), scoreA: 2 };
    const other = { ...(await reload(t.id)), format: { preset: "custom", stages: [stage as StageSpec] } };
    await unchanged(t, () => syncBracketResult(other, r));
  });

  it("a row at the target on both sides is refused as two winners", async () => {
    const t = await initialised(se(4), [["A", "D"]]);
    const r = await score(await row(t.id, "0.0.0"), 2, 2);
    const fresh = await reload(t.id);
    await unchanged(t, () => syncBracketResult(fresh, r), "Both teams cannot win the series.");
  });
});

describe("placing teams by hand", () => {
  it("fills empty rows in match-number order, then appends unlinked rows", async () => {
    const t = await makeTournament([se(8)]);
    await initStageStructure(t, 0);
    for (const [a, b] of [
      ["A", "H"],
      ["D", "E"],
      ["B", "G"],
      ["C", "F"],
      ["X", "Y"],
    ])
      await placeMatchTeams(t, 0, 0, `t-${a}`, `t-${b}`);
    const round0 = (await stageRows(t.id, 0)).filter((m) => m.roundId === 0);
    expect(round0.map((m) => `${place(m)} ${teams(m)} #${m.bracketMatchId}`)).toEqual([
      "0.0.0 A–H #0",
      "0.0.1 D–E #1",
      "0.0.2 B–G #2",
      "0.0.3 C–F #3",
      "0.0.4 X–Y #null",
    ]);
  });

  it("fills the given group only", async () => {
    const t = await makeTournament([de(4)]);
    await initStageStructure(t, 0);
    await placeMatchTeams(t, 0, 0, "t-A", "t-B", 1);
    expect((await stageRows(t.id, 0)).filter((m) => m.teamAId).map(place)).toEqual(["1.0.0"]);
  });

  it("numbers an appended row after the round's highest, in any group", async () => {
    const t = await makeTournament([{ kind: "swiss", teams: 8, bo: 5 }]);
    await addStageMatch(t, 0, 2, "t-A", "t-B");
    await handRow({ tournamentId: t.id, stageId: 0, roundId: 3, groupId: 1, matchNumber: 3 });
    await addStageMatch(t, 0, 3, "t-C", "t-D");
    const rows = await stageRows(t.id, 0);
    expect(rows.map((m) => `${place(m)} ${m.format} ${m.bracketMatchId}`)).toEqual([
      "0.2.0 bo5 null",
      "0.3.4 bo5 null",
      "1.3.3 bo3 null",
    ]);
    await expect(addStageMatch(t, 4, 0, "t-A", "t-B")).rejects.toThrow("Stage not found");
  });
});

describe("the tournament queue", () => {
  it("runs overlapping syncs one after the other, each on the bracket the one before stored", async () => {
    const t = await initialised(se(4), [
      ["A", "D"],
      ["B", "C"],
    ]);
    const rows = await stageRows(t.id, 0);
    const [m0, m1] = [at(rows, 0, "row"), at(rows, 1, "row")];
    await score(m0, 2, 0);
    await score(m1, 0, 2);
    await Promise.all([queueBracketSync(t.id, m0.id), queueBracketSync(t.id, m1.id)]);
    expect(teams(await row(t.id, "0.1.0"))).toBe("A–C");
    expect([(await structureMatch(t.id, 0)).status, (await structureMatch(t.id, 1)).status]).toEqual([4, 4]);
  });

  it("never lets two writes of one tournament overlap, in the order they were asked; another tournament's run beside them", async () => {
    const [t, u] = [await makeTournament([se(4)]), await makeTournament([se(4)])];
    const seen: string[] = [];
    // A write that takes a few turns of the event loop, as a read and a write of the database do.
    const write = (id: string, name: string) =>
      withTournament(id, async () => {
        seen.push(`${name} in`);
        for (let i = 0; i < 3; i++) await new Promise((r) => setTimeout(r, 0));
        seen.push(`${name} out`);
      });
    await Promise.all([write(t.id, "t1"), write(t.id, "t2"), write(u.id, "u1"), write(t.id, "t3")]);
    expect(seen.filter((e) => e.startsWith("t"))).toEqual(["t1 in", "t1 out", "t2 in", "t2 out", "t3 in", "t3 out"]);
    expect(seen.indexOf("u1 in")).toBeLessThan(seen.indexOf("t1 out"));
  });

  it("keeps no ended write in the page's cache, a failed one included", async () => {
    const t = await makeTournament([se(4)]);
    await withTournament(t.id, async () => {});
    await withTournament(t.id, async () => {
      throw new Error("refused");
    }).catch(() => {});
    await new Promise((r) => setTimeout(r, 0));
    expect(queryClient.getMutationCache().findAll({ mutationKey: ["tournaments", "write", t.id] })).toEqual([]);
  });

  it("goes on after a failed operation and hands each its own result", async () => {
    const t = await makeTournament([se(4)]);
    const order: string[] = [];
    const failing = withTournament(t.id, async () => {
      order.push("first");
      throw new Error("boom");
    });
    const next = withTournament(t.id, async (fresh) => {
      order.push("second");
      return fresh.name;
    });
    await expect(failing).rejects.toThrow("boom");
    await expect(next).resolves.toBe("Cup");
    expect(order).toEqual(["first", "second"]);
    await expect(withTournament("missing", async () => 1)).rejects.toThrow("Tournament not found");
  });
});
