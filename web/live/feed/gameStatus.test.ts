// @vitest-environment node
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { carryPlayers, gamePhase, type GamePhase } from "./gameStatus";
import { deriveSnapshot, type GsiSnapshot } from "./gsiSnapshot";
import type { WsState } from "./gsiFeed";
import { at } from "../../test/present";

const fixtures = process.env.MOKREL_FIXTURES ?? resolve(__dirname, "../../../../shared/fixtures");
const recorded = (name: string) =>
  JSON.parse(readFileSync(join(fixtures, "gsi", name), "utf8")) as Record<string, unknown>;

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

describe("gamePhase", () => {
  const at = (raw: unknown, t = 1000) => deriveSnapshot(raw, t);
  it.each<[string, WsState, GsiSnapshot | null, number, GamePhase]>([
    ["no body yet", "open", null, 1000, "none"],
    ["live map", "open", at(recorded("04-round-live.json")), 1500, "live"],
    ["the feed silent for 4 s", "open", at(recorded("04-round-live.json")), 5000, "none"],
    ["just under 4 s", "open", at(recorded("04-round-live.json")), 4999, "live"],
    ["socket closed (sidecar gone)", "closed", at(recorded("04-round-live.json")), 1001, "none"],
    ["main menu", "open", at(recorded("01-menu.json")), 1001, "menu"],
    ["warm-up", "open", at(recorded("02-map-load-warmup-previously-player-true.json")), 1001, "warmup"],
    ["halftime", "open", at(halftime), 1001, "halftime"],
    ["game over", "open", at({ map: { name: "de_inferno", phase: "gameover" } }), 1001, "over"],
  ])("%s", (_n, ws, snapshot, now, want) => expect(gamePhase(ws, snapshot, now)).toBe(want));
});
