// @vitest-environment node
// Golden tests of the bracket generator as the rest of the system reads it: seed orders, counts,
// where losers drop, byes, archiving and the refusals. Every number here is what the generation,
// sync and chaining code depend on; a generator upgrade that changes one must fail here.
import { describe, expect, it } from "vitest";
import type { BracketRecord, BracketStore } from "./store";
import { openBracketStore, type BracketGenerator, type GeneratorStageType, type StageRequest } from "./generator";
import { at as nth, present } from "../../test/present";

type Slot = { id: number | null; position?: number; score?: number; result?: string } | null;
type M = BracketRecord & {
  number: number;
  group_id: number;
  round_id: number;
  status: number;
  opponent1: Slot;
  opponent2: Slot;
};

const names = (n: number) => Array.from({ length: n }, (_, i) => `T${i + 1}`);

async function build(
  type: GeneratorStageType,
  seeding: (string | null)[],
  settings: StageRequest["settings"] = type === "round_robin" ? { groupCount: 1 } : { seedOrdering: ["inner_outer"] },
): Promise<{ manager: BracketGenerator; storage: BracketStore }> {
  const opened = openBracketStore(null);
  await opened.manager.createStage({ tournamentId: 0, name: "Stage 1", type, seeding, settings });
  return opened;
}

/** Match `number` of round `round` of group `group` (all counted from 1, as the generator does). */
function at(store: BracketStore, group: number, round: number, number: number): M {
  const g = store.data.group.find((x) => x.number === group)!;
  const r = store.data.round.find((x) => x.group_id === g.id && x.number === round)!;
  return store.data.match.find((x) => x.round_id === r.id && x.number === number) as M;
}

function roundsOf(store: BracketStore, group: number): M[][] {
  const g = store.data.group.find((x) => x.number === group)!;
  return store.data.round
    .filter((r) => r.group_id === g.id)
    .map((r) => store.data.match.filter((m) => m.round_id === r.id) as M[]);
}

/** The matches of round `round` of group `group` (counted from 1), in stored order. */
function roundOf(store: BracketStore, group: number, round: number): M[] {
  const rounds = roundsOf(store, group);
  return present(rounds[round - 1], `round ${round} of group ${group} (there are ${rounds.length})`);
}

const seedOf = (s: Slot) => (s === null ? "-" : String(s.position));
const pairing = (m: M) => `${seedOf(m.opponent1)}–${seedOf(m.opponent2)}`;

/** The standard bracket order, built the long way: each seed s followed by 2n + 1 − s. */
function innerOuter(size: number): number[] {
  let list = [1, 2];
  while (list.length < size) list = list.flatMap((s) => [s, 2 * list.length + 1 - s]);
  return list;
}

async function win(
  manager: BracketGenerator,
  m: M,
  side: 1 | 2 = 1,
  scores: [number, number] = side === 1 ? [2, 0] : [0, 2],
) {
  await manager.reportMatchResult({
    id: m.id as number,
    opponent1: { score: scores[0], result: side === 1 ? "win" : "loss" },
    opponent2: { score: scores[1], result: side === 2 ? "win" : "loss" },
  });
}

describe("stage records", () => {
  it("writes an 8-team single elimination with the members in their stored order", async () => {
    const { storage } = await build("single_elimination", names(8));
    const dump = storage.dump();
    expect(JSON.stringify(dump.participant[0])).toBe('{"tournament_id":0,"name":"T1","id":0}');
    expect(JSON.stringify(dump.stage[0])).toBe(
      '{"tournament_id":0,"name":"Stage 1","type":"single_elimination","number":1,' +
        '"settings":{"seedOrdering":["inner_outer"],"consolationFinal":false,"matchesChildCount":0,"size":8},"id":0}',
    );
    expect(JSON.stringify(dump.group[0])).toBe('{"stage_id":0,"number":1,"id":0}');
    expect(JSON.stringify(dump.round[2])).toBe('{"number":3,"stage_id":0,"group_id":0,"id":2}');
    expect(JSON.stringify(dump.match[0])).toBe(
      '{"number":1,"stage_id":0,"group_id":0,"round_id":0,"child_count":0,"status":2,' +
        '"opponent1":{"id":0,"position":1},"opponent2":{"id":7,"position":8},"id":0}',
    );
    expect(JSON.stringify(dump.match[6])).toBe(
      '{"number":1,"stage_id":0,"group_id":0,"round_id":2,"child_count":0,"status":0,' +
        '"opponent1":{"id":null},"opponent2":{"id":null},"id":6}',
    );
    expect(dump.match_game).toEqual([]);
  });

  it.each([
    [
      "double_elimination",
      { seedOrdering: ["inner_outer"], grandFinal: "simple" as const },
      '{"seedOrdering":["inner_outer","natural","reverse"],"grandFinal":"simple","matchesChildCount":0,"size":8}',
    ],
    [
      "double_elimination",
      { seedOrdering: ["inner_outer"] },
      '{"seedOrdering":["inner_outer","natural","reverse"],"grandFinal":"none","matchesChildCount":0,"size":8}',
    ],
    [
      "round_robin",
      { groupCount: 2 },
      '{"groupCount":2,"roundRobinMode":"simple","matchesChildCount":0,"size":8,"seedOrdering":["groups.effort_balanced"]}',
    ],
  ] as const)("stores the settings of a %s stage in order (%j)", async (type, settings, stored) => {
    const { storage } = await build(type, names(8), {
      ...settings,
      seedOrdering: "seedOrdering" in settings ? [...settings.seedOrdering] : undefined,
    });
    expect(JSON.stringify(nth(storage.data.stage, 0, "stage").settings)).toBe(stored);
  });

  it("leaves the caller's request as it was", async () => {
    const request: StageRequest = {
      tournamentId: 0,
      name: "Stage 1",
      type: "single_elimination",
      seeding: names(4),
      settings: { seedOrdering: ["inner_outer"] },
    };
    const before = JSON.stringify(request);
    await openBracketStore(null).manager.createStage(request);
    expect(JSON.stringify(request)).toBe(before);
  });
});

describe("seed ordering", () => {
  it.each([
    [2, "1–2"],
    [4, "1–4, 2–3"],
    [8, "1–8, 4–5, 2–7, 3–6"],
    [16, "1–16, 8–9, 4–13, 5–12, 2–15, 7–10, 3–14, 6–11"],
    [32, "1–32, 16–17, 8–25, 9–24, 4–29, 13–20, 5–28, 12–21, 2–31, 15–18, 7–26, 10–23, 3–30, 14–19, 6–27, 11–22"],
  ])("pairs the first round of %i in inner-outer order", async (size, expected) => {
    const { storage } = await build("single_elimination", names(size));
    expect(roundOf(storage, 1, 1).map(pairing).join(", ")).toBe(expected);
  });

  it("pairs 64 by the same rule one step further", async () => {
    const { storage } = await build("single_elimination", names(64));
    const round1 = roundOf(storage, 1, 1).map(pairing);
    expect(round1.slice(0, 9).join(", ")).toBe("1–64, 32–33, 16–49, 17–48, 8–57, 25–40, 9–56, 24–41, 4–61");
    const order = innerOuter(64);
    expect(round1).toEqual(Array.from({ length: 32 }, (_, k) => `${order[2 * k]}–${order[2 * k + 1]}`));
  });

  it.each([
    [4, "1–4, 3–2 | 2–4, 1–3 | 3–4, 2–1", 1],
    [6, "1–6, 5–2, 4–3 | 2–6, 1–3, 5–4 | 3–6, 2–4, 1–5 | 4–6, 3–5, 2–1 | 5–6, 4–1, 3–2", 1],
  ])("pairs a round robin of %i in one group by the circle method", async (size, expected, groupCount) => {
    const { storage } = await build("round_robin", names(size), { groupCount });
    expect(
      roundsOf(storage, 1)
        .map((r) => r.map(pairing).join(", "))
        .join(" | "),
    ).toBe(expected);
  });

  it("splits 8 teams into 2 groups by balanced effort", async () => {
    const { storage } = await build("round_robin", names(8), { groupCount: 2 });
    expect(
      roundsOf(storage, 1)
        .map((r) => r.map(pairing).join(", "))
        .join(" | "),
    ).toBe("1–7, 5–3 | 3–7, 1–5 | 5–7, 3–1");
    expect(
      roundsOf(storage, 2)
        .map((r) => r.map(pairing).join(", "))
        .join(" | "),
    ).toBe("2–8, 6–4 | 4–8, 2–6 | 6–8, 4–2");
  });

  it.each([
    [7, 3, [[1, 4, 7], [2, 3, 5], []], [3, 3, 1]],
    [
      4,
      3,
      [
        [1, 4],
        [2, 3],
      ],
      [1, 1],
    ],
    [5, 4, [[1, 5], [2, 3], []], [1, 1, 1]],
    [4, 4, [[], [], [], []], [1, 1, 1, 1]],
  ])("cuts %i slots into %i groups", async (size, groupCount, seedsPerGroup, roundsPerGroup) => {
    const { storage } = await build("round_robin", names(size), { groupCount });
    const seeds = storage.data.group.map((g) => {
      const set = new Set<number>();
      for (const m of storage.data.match.filter((x) => x.group_id === g.id) as M[]) {
        for (const s of [m.opponent1, m.opponent2]) if (s?.position) set.add(s.position);
      }
      return [...set].sort((a, b) => a - b);
    });
    // A group of one slot has a round but no match.
    expect(seeds).toEqual(seedsPerGroup);
    expect(storage.data.group.map((g) => storage.data.round.filter((r) => r.group_id === g.id).length)).toEqual(
      roundsPerGroup,
    );
  });
});

describe("counts", () => {
  it.each([2, 4, 8, 16, 32, 64])(
    "a single elimination of %i has size − 1 matches over log2(size) rounds",
    async (size) => {
      const { storage } = await build("single_elimination", names(size));
      const rounds = roundsOf(storage, 1);
      expect(storage.data.match).toHaveLength(size - 1);
      expect(rounds.map((r) => r.length)).toEqual(rounds.map((_, i) => size / 2 ** (i + 1)));
      expect(storage.data.match.at(-1)!.round_id).toBe(rounds.length - 1);
    },
  );

  it.each([
    [4, "simple", 6, [2, 2, 1]],
    [8, "simple", 14, [3, 4, 1]],
    [16, "simple", 30, [4, 6, 1]],
    [64, "simple", 126, [6, 10, 1]],
    [8, undefined, 13, [3, 4]],
    [2, "simple", 1, [1]],
  ] as const)(
    "a double elimination of %i with grand final %s has %i matches",
    async (size, grandFinal, count, roundsPerGroup) => {
      const { storage } = await build("double_elimination", names(size), {
        seedOrdering: ["inner_outer"],
        ...(grandFinal ? { grandFinal } : {}),
      });
      expect(storage.data.match).toHaveLength(count);
      expect(storage.data.group.map((g) => storage.data.round.filter((r) => r.group_id === g.id).length)).toEqual(
        roundsPerGroup,
      );
    },
  );

  it("lays out an 8-team double elimination as the rows expect", async () => {
    const { storage } = await build("double_elimination", names(8), {
      seedOrdering: ["inner_outer"],
      grandFinal: "simple",
    });
    expect([1, 2, 3].map((g) => roundsOf(storage, g).map((r) => r.map((m) => m.id)))).toEqual([
      [[0, 1, 2, 3], [4, 5], [6]],
      [[7, 8], [9, 10], [11], [12]],
      [[13]],
    ]);
    const final = at(storage, 3, 1, 1);
    expect(final.opponent2).toEqual({ id: null, position: 1 });
  });

  it.each([
    [2, ["inner_outer"]],
    [4, ["inner_outer", "natural"]],
    [8, ["inner_outer", "natural", "reverse"]],
    [16, ["inner_outer", "natural", "reverse_half_shift", "reverse"]],
    [32, ["inner_outer", "natural", "reverse", "half_shift", "natural"]],
    [64, ["inner_outer", "natural", "reverse", "half_shift", "reverse", "natural"]],
  ])("a double elimination of %i stores the orderings it used", async (size, orderings) => {
    const { storage } = await build("double_elimination", names(size), {
      seedOrdering: ["inner_outer"],
      grandFinal: "simple",
    });
    expect((nth(storage.data.stage, 0, "stage").settings as { seedOrdering: string[] }).seedOrdering).toEqual(
      orderings,
    );
  });

  it("a round robin of 4 teams in 6 slots makes 6 real and 8 bye matches", async () => {
    const { storage } = await build("round_robin", [...names(4), null, null], { groupCount: 1 });
    const ms = storage.data.match as M[];
    const real = ms.filter((m) => m.opponent1 && m.opponent2);
    const byes = ms.filter((m) => !m.opponent1 || !m.opponent2);
    expect([real.length, byes.length]).toEqual([6, 8]);
    expect(real.every((m) => m.status === 2)).toBe(true);
    for (const m of byes) {
      expect(m.status).toBe(0);
      expect((m.opponent1 ?? m.opponent2)!.result).toBe("win");
    }
    // Round 5 would pair the two empty slots as its match 1: that number stays unused.
    expect(roundOf(storage, 1, 5).map((m) => m.number)).toEqual([2, 3]);
  });
});

describe("byes", () => {
  it("six teams in eight slots: seeds 1 and 2 wait in round 2", async () => {
    const { storage } = await build("single_elimination", [...names(6), null, null]);
    const round1 = roundOf(storage, 1, 1);
    const [m1, m2, m3, m4] = [
      nth(round1, 0, "round 1 match"),
      nth(round1, 1, "round 1 match"),
      nth(round1, 2, "round 1 match"),
      nth(round1, 3, "round 1 match"),
    ];
    expect([m1.status, m3.status]).toEqual([0, 0]);
    expect(m1.opponent1).toEqual({ id: 0, position: 1, result: "win" });
    expect(m1.opponent2).toBeNull();
    expect(m3.opponent1).toEqual({ id: 1, position: 2, result: "win" });
    expect([m2.status, m4.status]).toEqual([2, 2]);
    const round2 = roundOf(storage, 1, 2);
    const [r2a, r2b] = [nth(round2, 0, "round 2 match"), nth(round2, 1, "round 2 match")];
    expect([r2a.status, r2b.status]).toEqual([1, 1]);
    // Reached through a bye: no position.
    expect([r2a.opponent1, r2b.opponent1]).toEqual([{ id: 0 }, { id: 1 }]);
  });

  it("a lower-bracket bye passes an upper loser straight into lower round 2", async () => {
    const { manager, storage } = await build("double_elimination", [...names(6), null, null], {
      seedOrdering: ["inner_outer"],
      grandFinal: "simple",
    });
    const lower1 = at(storage, 2, 1, 1);
    // Upper match 1 holds a bye, so nobody drops from it; the other slot wins before anyone arrives.
    expect([lower1.status, lower1.opponent1, lower1.opponent2]).toEqual([
      0,
      null,
      { id: null, position: 2, result: "win" },
    ]);
    expect([at(storage, 2, 2, 1).opponent1, at(storage, 2, 2, 2).opponent1]).toEqual([
      { id: null, position: 2 },
      { id: null, position: 1 },
    ]);
    const upper2 = at(storage, 1, 1, 2);
    await win(manager, upper2, 1);
    const loser = upper2.opponent2!.id;
    expect(at(storage, 2, 1, 1).opponent2).toMatchObject({ id: loser, result: "win" });
    expect(at(storage, 2, 1, 1).status).toBe(4);
    expect(at(storage, 2, 2, 1).opponent2).toMatchObject({ id: loser });
  });
});

describe("losers drop into the lower bracket", () => {
  /** Plays the whole upper bracket (opponent1 always wins) and says where each loser landed. */
  async function drops(size: number): Promise<Map<string, string>> {
    const { manager, storage } = await build("double_elimination", names(size), {
      seedOrdering: ["inner_outer"],
      grandFinal: "simple",
    });
    const landed = new Map<string, string>();
    const rounds = roundsOf(storage, 1).length;
    for (let r = 1; r <= rounds; r++) {
      for (const m of roundOf(storage, 1, r)) {
        const loser = m.opponent2!.id;
        await win(manager, at(storage, 1, r, m.number), 1);
        const lowerRound = r === 1 ? 1 : 2 * (r - 1);
        for (const lm of roundOf(storage, 2, lowerRound)) {
          for (const side of ["opponent1", "opponent2"] as const) {
            if (lm[side]?.id === loser) {
              landed.set(`${r}.${m.number}`, `${lowerRound}.${lm.number}.${side}`);
              expect(lm[side]!.position).toBe(m.number);
            }
          }
        }
      }
    }
    return landed;
  }

  it("eight teams", async () => {
    expect(Object.fromEntries(await drops(8))).toEqual({
      "1.1": "1.1.opponent1",
      "1.2": "1.1.opponent2",
      "1.3": "1.2.opponent1",
      "1.4": "1.2.opponent2",
      "2.1": "2.2.opponent1",
      "2.2": "2.1.opponent1",
      "3.1": "4.1.opponent1",
    });
  });

  it("sixteen teams", async () => {
    const landed = await drops(16);
    for (let k = 1; k <= 8; k++)
      expect(landed.get(`1.${k}`)).toBe(`1.${Math.ceil(k / 2)}.${k % 2 ? "opponent1" : "opponent2"}`);
    expect([1, 2, 3, 4].map((k) => landed.get(`2.${k}`))).toEqual(
      ["2.2", "2.1", "2.4", "2.3"].map((s) => `${s}.opponent1`),
    );
    expect([1, 2].map((k) => landed.get(`3.${k}`))).toEqual(["4.2.opponent1", "4.1.opponent1"]);
    expect(landed.get("4.1")).toBe("6.1.opponent1");
  });

  it.each([32, 64])("%i teams: by the stored orderings", async (size) => {
    const landed = await drops(size);
    const order: Record<string, (a: number[]) => number[]> = {
      natural: (a) => a,
      reverse: (a) => [...a].reverse(),
      half_shift: (a) => [...a.slice(a.length / 2), ...a.slice(0, a.length / 2)],
      reverse_half_shift: (a) => [...a.slice(0, a.length / 2).reverse(), ...a.slice(a.length / 2).reverse()],
    };
    const { storage } = await build("double_elimination", names(size), {
      seedOrdering: ["inner_outer"],
      grandFinal: "simple",
    });
    const stored = nth(storage.data.stage, 0, "stage").settings as { seedOrdering: string[] };
    const upperRounds = Math.log2(size);
    for (let r = 1; r <= upperRounds; r++) {
      const count = size / 2 ** r;
      const lowerRound = r === 1 ? 1 : 2 * (r - 1);
      const method = stored.seedOrdering[1 + Math.floor(lowerRound / 2)] ?? "natural";
      const ordered = present(order[method], `seed order ${method}`)(Array.from({ length: count }, (_, i) => i + 1));
      for (let k = 1; k <= count; k++) {
        const place = ordered.indexOf(k) + 1;
        const lowerMatch = lowerRound === 1 ? Math.ceil(place / 2) : place;
        expect(landed.get(`${r}.${k}`)?.split(".").slice(0, 2).join(".")).toBe(`${lowerRound}.${lowerMatch}`);
      }
    }
  });
});

describe("recording results", () => {
  it("moves the winner on and archives what fed a match once it is played", async () => {
    const { manager, storage } = await build("single_elimination", names(4));
    await win(manager, at(storage, 1, 1, 1), 1);
    expect(at(storage, 1, 1, 1)).toMatchObject({
      status: 4,
      opponent1: { id: 0, position: 1, score: 2, result: "win" },
      opponent2: { id: 3, position: 4, score: 0, result: "loss" },
    });
    expect(at(storage, 1, 2, 1)).toMatchObject({ status: 1, opponent1: { id: 0 } });
    await win(manager, at(storage, 1, 1, 2), 2);
    expect(at(storage, 1, 2, 1)).toMatchObject({ status: 2, opponent2: { id: 2 } });
    await win(manager, at(storage, 1, 2, 1), 1);
    expect([at(storage, 1, 1, 1).status, at(storage, 1, 1, 2).status]).toEqual([5, 5]);
    // The final has no following match: archived at once, and closed.
    expect(at(storage, 1, 2, 1).status).toBe(5);
    await expect(win(manager, at(storage, 1, 2, 1), 2)).rejects.toThrow("The match is locked.");
  });

  it("a correction before the next match is played swaps the teams that moved on", async () => {
    const { manager, storage } = await build("double_elimination", names(8), {
      seedOrdering: ["inner_outer"],
      grandFinal: "simple",
    });
    await win(manager, at(storage, 1, 1, 1), 1);
    await win(manager, at(storage, 1, 1, 1), 2, [1, 2]);
    expect(at(storage, 1, 1, 1)).toMatchObject({
      status: 4,
      opponent1: { score: 1, result: "loss" },
      opponent2: { score: 2, result: "win" },
    });
    expect(at(storage, 1, 2, 1).opponent1).toMatchObject({ id: 7 });
    expect(at(storage, 2, 1, 1).opponent1).toEqual({ id: 0, position: 1 });
  });

  it("closes the grand final, a two-team stage and the finals of a stage without grand final as the rows expect", async () => {
    const two = await build("double_elimination", names(2), { seedOrdering: ["inner_outer"], grandFinal: "simple" });
    await win(two.manager, nth(two.storage.data.match, 0, "match") as M, 1);
    expect(nth(two.storage.data.match, 0, "match").status).toBe(5);

    // Without a grand final the upper and lower finals stay completed.
    const de = await build("double_elimination", names(4), { seedOrdering: ["inner_outer"] });
    const play = async (g: number, r: number, n: number) => win(de.manager, at(de.storage, g, r, n), 1);
    await play(1, 1, 1);
    await play(1, 1, 2);
    await play(1, 2, 1);
    expect(at(de.storage, 1, 2, 1).status).toBe(4);
    await play(2, 1, 1);
    await play(2, 2, 1);
    // The lower final took the upper final's loser, so playing it archives the upper final.
    expect([at(de.storage, 1, 2, 1).status, at(de.storage, 2, 2, 1).status]).toEqual([5, 4]);

    const gf = await build("double_elimination", names(4), { seedOrdering: ["inner_outer"], grandFinal: "simple" });
    for (const [g, r, n] of [
      [1, 1, 1],
      [1, 1, 2],
      [1, 2, 1],
      [2, 1, 1],
      [2, 2, 1],
      [3, 1, 1],
    ] as const)
      await win(gf.manager, at(gf.storage, g, r, n), 1);
    expect([at(gf.storage, 1, 2, 1).status, at(gf.storage, 2, 2, 1).status, at(gf.storage, 3, 1, 1).status]).toEqual([
      5, 5, 5,
    ]);
  });
});

describe("refusals", () => {
  it.each([
    ["round_robin", names(4), { groupCount: 1.5 }, "You must specify a group count for round-robin stages."],
    ["round_robin", names(4), { groupCount: 0 }, "You must provide a strictly positive group count."],
    ["round_robin", [], { groupCount: 0 }, "You must provide a strictly positive group count."],
    [
      "round_robin",
      [],
      { groupCount: 1 },
      "Impossible to create an empty stage. If you want an empty seeding, just set the size of the stage.",
    ],
    ["single_elimination", ["A"], undefined, "Impossible to create a stage with less than 2 participants."],
    [
      "single_elimination",
      names(6),
      undefined,
      "The library only supports a participant count which is a power of two.",
    ],
    [
      "double_elimination",
      ["A", "A", "B", "C", "D", "E"],
      { seedOrdering: ["inner_outer"] },
      "The library only supports a participant count which is a power of two.",
    ],
    [
      "double_elimination",
      ["A", "B", "A", null],
      { seedOrdering: ["inner_outer"] },
      "The seeding has a duplicate participant.",
    ],
    ["round_robin", ["A", null, null, "B"], { groupCount: 2 }, null],
  ] as const)("%s of %j with %j", async (type, seeding, settings, message) => {
    const created = build(type, [...seeding], settings ? JSON.parse(JSON.stringify(settings)) : undefined);
    if (message) await expect(created).rejects.toThrow(message);
    else await expect(created).resolves.toBeTruthy();
  });

  it("refuses reports on locked, waiting and bye matches, two winners and two losers", async () => {
    const { manager, storage } = await build("single_elimination", [...names(6), null, null]);
    const report = (id: number, r1: "win" | "loss", r2: "win" | "loss") =>
      manager.reportMatchResult({ id, opponent1: { score: 2, result: r1 }, opponent2: { score: 0, result: r2 } });
    const before = JSON.stringify(storage.dump());
    await expect(report(99, "win", "loss")).rejects.toThrow("Match not found.");
    await expect(report(at(storage, 1, 1, 1).id as number, "win", "loss")).rejects.toThrow("The match is locked.");
    await expect(report(at(storage, 1, 2, 1).id as number, "win", "loss")).rejects.toThrow("The match is locked.");
    await expect(report(at(storage, 1, 3, 1).id as number, "win", "loss")).rejects.toThrow("The match is locked.");
    expect(JSON.stringify(storage.dump())).toBe(before);
    await expect(report(at(storage, 1, 1, 2).id as number, "win", "win")).rejects.toThrow("There are two winners.");
    await expect(report(at(storage, 1, 1, 2).id as number, "loss", "loss")).rejects.toThrow("There are two losers.");
  });

  it("refuses a match that fed a decided one", async () => {
    const { manager, storage } = await build("single_elimination", names(4));
    await win(manager, at(storage, 1, 1, 1), 1);
    await win(manager, at(storage, 1, 1, 2), 1);
    await win(manager, at(storage, 1, 2, 1), 1);
    await expect(win(manager, at(storage, 1, 1, 1), 2)).rejects.toThrow("The match is locked.");
  });
});
