// @vitest-environment node
import { readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { deriveSnapshot } from "./gsiSnapshot";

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
