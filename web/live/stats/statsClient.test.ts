// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { fetchMapHeat, fetchMapStats, fetchStatsMaps } from "./statsClient";
import { answerWith, foreignBodies, outcomeOf } from "../../test/replyTable";

afterEach(() => vi.unstubAllGlobals());

const mapsRight = JSON.stringify([
  { id: "0-de_mirage", map: "mirage", live: true, status: "live", rounds: 3, score: [2, 1], teams: [] },
  { map: "no id" },
]);
const statsRight = JSON.stringify({
  players: [{ sid: "7656", team: "CT", nick: "kestrel", adr: 81.5, kills: 4, extraFigure: 1 }, { nick: "no sid" }],
  teams: [{ key: "CT", name: "Aurora", score: 2 }],
  round: 4,
  rounds: 3,
});
const heatRight = JSON.stringify({
  rounds: [{ n: 1, sides: { "7656": 3 }, heat: { pos: {}, kills: [], nades: [] } }, {}],
});

// Each route's right reply, one of the wrong-typed member, and what the right one reads as.
const ROUTES = [
  {
    route: "the map list",
    call: () => fetchStatsMaps(),
    right: mapsRight,
    wrong: JSON.stringify({ id: 3 }),
    reads: [{ id: "0-de_mirage", matchId: null, match: null, live: true, score: [2, 1] }],
    // No map recorded yet is an empty list, which is the sidecar's own answer.
    list: [],
  },
  {
    route: "one map's figures",
    call: () => fetchMapStats("0-de_mirage", "all"),
    right: statsRight,
    wrong: JSON.stringify({ players: {}, teams: [] }),
    reads: {
      // A member the sidecar adds passes through; a player without his Steam ID is left out.
      players: [{ sid: "7656", nick: "kestrel", avatar: null, registered: false, kills: 4, extraFigure: 1 }],
      teams: [{ key: "CT", name: "Aurora", tag: "", logo: null, score: 2 }],
      leaders: [],
      dll: false,
    },
  },
  {
    route: "one map's heat",
    call: () => fetchMapHeat("0-de_mirage"),
    right: heatRight,
    wrong: JSON.stringify({ rounds: "all" }),
    reads: { rounds: [{ n: 1, live: false, sides: { "7656": 3 }, heat: { pos: {}, kills: [], nades: [] } }] },
  },
];

describe("the statistics client's replies, checked where they enter", () => {
  const table = ROUTES.flatMap((r) => [
    { ...r, what: "its right shape", body: r.right, want: "value" },
    ...foreignBodies(r.right, r.wrong).map(([what, body]) => ({
      ...r,
      what,
      body,
      want: what === "a list" && "list" in r ? "list" : "reply.not_sidecar",
    })),
  ]);
  it.each(table)("$route as $what", async ({ call, body, want, reads }) => {
    answerWith(body);
    const got = await outcomeOf(call);
    if (want === "list") expect(got).toEqual({ value: [] });
    else if (want === "value") expect(got).toMatchObject({ value: reads });
    else expect(got).toEqual({ code: want });
  });

  it("a 404 on a map's resource is none", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response('{"error":"no such map"}', { status: 404 })),
    );
    expect(await fetchMapStats("x", "T")).toBeNull();
    expect(await fetchMapHeat("x", 3)).toBeNull();
  });
});
