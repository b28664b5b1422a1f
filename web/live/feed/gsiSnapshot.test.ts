// @vitest-environment node
import { readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { deriveSnapshot } from "./gsiFeed";
import { carryPlayers, type GsiSnapshot } from "./gsiSnapshot";
import { at } from "../../test/present";

const fixtures = process.env.MOKREL_FIXTURES ?? resolve(__dirname, "../../../../shared/fixtures");
const recorded = (name: string) => JSON.parse(readFileSync(join(fixtures, "gsi", name), "utf8"));

describe("deriveSnapshot over the recorded game-state posts", () => {
  const files = readdirSync(join(fixtures, "gsi"))
    .filter((f) => f.endsWith(".json"))
    .sort();
  const expected: Record<string, { map: unknown; round: unknown }> = {
    "01-menu.json": { map: null, round: null },
    "02-map-load-warmup-previously-player-true.json": { map: { name: "de_dust2", phase: "warmup" }, round: null },
    "03-freezetime-activity-textinput.json": {
      map: { name: "de_dust2", phase: "live" },
      round: { phase: "freezetime", number: 0 },
    },
    "04-round-live.json": { map: { name: "de_dust2", phase: "live" }, round: { phase: "live", number: 0 } },
    "05-bomb-planted-added-round-bomb.json": {
      map: { name: "de_dust2", phase: "live" },
      round: { phase: "live", number: 0 },
    },
    "06-round-over-ct-win-defused.json": {
      map: { name: "de_dust2", phase: "live" },
      round: { phase: "over", number: 1 },
    },
    "07-round-over-t-win-exploded.json": {
      map: { name: "de_dust2", phase: "live" },
      round: { phase: "over", number: 2 },
    },
  };
  it.each(files)("%s", (file) => {
    const s = deriveSnapshot(recorded(file), 1234);
    expect(s).not.toBeNull();
    expect({ map: s!.map, round: s!.round }).toEqual(expected[file]);
    expect(s!.receivedAt).toBe(1234);
    // A player's own posts carry no allplayers: no players.
    expect(s!.players).toEqual([]);
  });
});

const p = (team: unknown, slot: unknown, extra: Record<string, unknown> = {}) => ({
  name: `n${String(slot)}`,
  team,
  observer_slot: slot,
  ...extra,
});

describe("deriveSnapshot rules", () => {
  it.each([
    ["no value", undefined, null],
    ["null", null, null],
    ["a text", "state", null],
    ["a list", [1, 2], null],
  ])("%s gives no snapshot", (_n, raw, want) => expect(deriveSnapshot(raw)).toBe(want));

  it.each([
    ["map with an empty name", { map: { name: "", phase: "live" } }, null, null],
    ["map without phase", { map: { name: "de_nuke" } }, { name: "de_nuke", phase: "unknown" }, null],
    [
      "round without phase",
      { map: { name: "de_nuke", round: 4 }, round: {} },
      { name: "de_nuke", phase: "unknown" },
      null,
    ],
    ["round without map", { round: { phase: "live" } }, null, { phase: "live", number: 0 }],
    [
      "round number from map.round",
      { map: { name: "m", phase: "live", round: 7 }, round: { phase: "over" } },
      { name: "m", phase: "live" },
      { phase: "over", number: 7 },
    ],
  ])("%s", (_n, raw, map, round) => {
    const s = deriveSnapshot(raw)!;
    expect(s.map).toEqual(map);
    expect(s.round).toEqual(round);
  });

  it("sorts by team, then slot with a missing or text slot as 99, keeping ties in order", () => {
    const s = deriveSnapshot({
      allplayers: {
        a: p("T", 3),
        b: p("CT", "2"),
        c: p("CT", 0),
        d: p("CT", 98),
        e: p("CT", 1),
        f: { name: "spec" },
        g: p("T", null),
        h: p("T", 3),
      },
    })!;
    expect(s.players.map((x) => x.steamId)).toEqual(["c", "e", "d", "b", "f", "a", "h", "g"]);
    expect(s.players.find((x) => x.steamId === "b")!.observerSlot).toBeNull();
    expect(s.players.find((x) => x.steamId === "f")!.team).toBe("Spectator");
  });

  it("fills a player's members and their defaults", () => {
    const s = deriveSnapshot({
      allplayers: {
        "76561198047213650": {
          name: "kestrel",
          team: "CT",
          observer_slot: 1,
          state: { health: 73 },
          match_stats: { kills: 2, deaths: 1, assists: 3, mvps: 1, score: 9 },
        },
        "76561198155327716": { state: {} },
        "3": { name: "", team: "T", state: { health: null }, match_stats: { kills: "x" } },
      },
    })!;
    const by = Object.fromEntries(s.players.map((x) => [x.steamId, x]));
    expect(by["76561198047213650"]).toEqual({
      steamId: "76561198047213650",
      name: "kestrel",
      team: "CT",
      observerSlot: 1,
      kills: 2,
      deaths: 1,
      assists: 3,
      mvps: 1,
      score: 9,
      health: 73,
      alive: true,
    });
    expect(by["76561198155327716"]).toMatchObject({
      name: "Unknown",
      team: "Spectator",
      observerSlot: null,
      kills: 0,
      health: 0,
      alive: false,
    });
    expect(by["3"]).toMatchObject({ name: "", kills: 0, health: 0, alive: false });
  });

  // Members of another kind than the game sends: each takes its default, the rest of the post stays.
  const good = {
    name: "kestrel",
    team: "CT",
    observer_slot: 1,
    state: { health: 73 },
    match_stats: { kills: 2, deaths: 1, assists: 3, mvps: 1, score: 9 },
  };
  it.each<{ name: string; post: Record<string, unknown>; want: Record<string, unknown> }>([
    { name: "name an object", post: { name: { first: "kes" } }, want: { name: "Unknown" } },
    { name: "name a number", post: { name: 7 }, want: { name: "Unknown" } },
    { name: "team a list", post: { team: ["CT"] }, want: { team: "Spectator" } },
    { name: "slot a text", post: { observer_slot: "1" }, want: { observerSlot: null } },
    { name: "kills a text", post: { match_stats: { ...good.match_stats, kills: "2" } }, want: { kills: 0, deaths: 1 } },
    {
      name: "score an object",
      post: { match_stats: { ...good.match_stats, score: { v: 9 } } },
      want: { score: 0, kills: 2 },
    },
    {
      name: "match stats a list",
      post: { match_stats: [2, 1, 3] },
      want: { kills: 0, deaths: 0, assists: 0, mvps: 0, score: 0 },
    },
    { name: "health a text", post: { state: { health: "73" } }, want: { health: 0, alive: false } },
    { name: "state a text", post: { state: "alive" }, want: { health: 0, alive: false } },
  ])("player with $name", ({ post, want }) => {
    const s = deriveSnapshot({ allplayers: { "76561198047213650": { ...good, ...post } } })!;
    const [only] = s.players;
    expect(only).toEqual({
      steamId: "76561198047213650",
      name: "kestrel",
      team: "CT",
      observerSlot: 1,
      kills: 2,
      deaths: 1,
      assists: 3,
      mvps: 1,
      score: 9,
      health: 73,
      alive: true,
      ...want,
    });
  });

  it.each([
    [
      "map name an object",
      { map: { name: { id: 1 }, phase: "live" }, round: { phase: "live" } },
      null,
      { phase: "live", number: 0 },
    ],
    ["map phase a number", { map: { name: "de_nuke", phase: 3 } }, { name: "de_nuke", phase: "unknown" }, null],
    [
      "round phase an object",
      { map: { name: "de_nuke", phase: "live" }, round: { phase: {} } },
      { name: "de_nuke", phase: "live" },
      null,
    ],
    [
      "map round a text",
      { map: { name: "de_nuke", phase: "live", round: "4" }, round: { phase: "live" } },
      { name: "de_nuke", phase: "live" },
      { phase: "live", number: 0 },
    ],
  ])("%s", (_n, raw, map, round) => {
    const s = deriveSnapshot(raw)!;
    expect(s.map).toEqual(map);
    expect(s.round).toEqual(round);
  });

  it("a non-object allplayers gives an empty list", () => {
    expect(deriveSnapshot({ allplayers: [p("CT", 1)] })!.players).toEqual([]);
    expect(deriveSnapshot({ allplayers: "x" })!.players).toEqual([]);
  });
});

// A spectator's body: ten players on a map in a phase.
const tenPlayers = Object.fromEntries(
  Array.from({ length: 10 }, (_, i) => [
    `7656119800000000${i}`,
    { name: `p${i}`, team: i < 5 ? "CT" : "T", observer_slot: i },
  ]),
);
const spectated = (map: string, phase: string, round = 3) => ({
  map: { name: map, phase, round },
  round: { phase: "live" },
  allplayers: tenPlayers,
});
// The same game's bodies that carry no player list.
const roundOverPlayerRemoved = {
  map: { name: "de_inferno", phase: "live", round: 4 },
  round: { phase: "over", win_team: "T" },
  previously: { player: true },
};
const halftime = { map: { name: "de_inferno", phase: "intermission", round: 8 }, round: { phase: "over" } };

/** Feeds the bodies in order as the feed does, one second apart. */
function session(bodies: unknown[]): GsiSnapshot[] {
  const out: GsiSnapshot[] = [];
  bodies.forEach((b, i) => {
    const next = deriveSnapshot(b, i * 1000)!;
    out.push(carryPlayers(out[out.length - 1] ?? null, next));
  });
  return out;
}

describe("the players a body without a player list keeps", () => {
  it("keeps a spectated map's list through round ends, halftime and the menu; a new map or a real list replaces it", () => {
    const steps: [string, unknown, number, GsiSnapshot["playerSource"], string | null][] = [
      ["spectated inferno", spectated("de_inferno", "live"), 10, "list", "de_inferno"],
      ["round over, player node removed", roundOverPlayerRemoved, 10, "kept", "de_inferno"],
      ["halftime", halftime, 10, "kept", "de_inferno"],
      ["main menu", recorded("01-menu.json"), 10, "kept", "de_inferno"],
      [
        "a player's own dust2 warm-up",
        recorded("02-map-load-warmup-previously-player-true.json"),
        0,
        "own",
        "de_dust2",
      ],
      ["own dust2 round", recorded("04-round-live.json"), 0, "own", "de_dust2"],
      ["spectated dust2", spectated("de_dust2", "live"), 10, "list", "de_dust2"],
      ["own dust2 body on the same map", recorded("06-round-over-ct-win-defused.json"), 10, "kept", "de_dust2"],
    ];
    const out = session(steps.map((s) => s[1]));
    steps.forEach(([name, , count, source, map], i) => {
      const { players, playerSource, playersMap } = at(out, i, "snapshot");
      expect({ name, count: players.length, source: playerSource, map: playersMap }).toEqual({
        name,
        count,
        source,
        map,
      });
    });
  });

  it("a spectator's body without the list is told apart from a player's own game", () => {
    const gotv = {
      map: { name: "de_nuke", phase: "live" },
      player: { steamid: "76561198000000001", spectarget: "76561198000000100", observer_slot: 1 },
    };
    expect(deriveSnapshot(gotv)!.playerSource).toBe("spectator");
    expect(deriveSnapshot({ map: gotv.map, phase_countdowns: { phase: "live" } })!.playerSource).toBe("spectator");
    // The game gives a player his own observer slot too: that alone is no spectator.
    expect(deriveSnapshot(recorded("04-round-live.json"))!.playerSource).toBe("own");
    const out = session([spectated("de_nuke", "live"), gotv]);
    const after = at(out, 1, "snapshot");
    expect([after.playerSource, after.players.length]).toEqual(["kept", 10]);
  });

  it("a player's own session never has a list to keep", () => {
    const files = [
      "01-menu.json",
      "02-map-load-warmup-previously-player-true.json",
      "03-freezetime-activity-textinput.json",
      "07-round-over-t-win-exploded.json",
      "01-menu.json",
    ];
    for (const s of session(files.map(recorded))) expect([s.players.length, s.playerSource]).toEqual([0, "own"]);
  });
});
