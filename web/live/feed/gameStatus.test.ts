// @vitest-environment node
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { gamePhase, type GamePhase } from "./gameStatus";
import { deriveSnapshot } from "./gsiFeed";
import type { GsiSnapshot } from "./gsiSnapshot";
import type { WsState } from "./gsiFeed";

const fixtures = process.env.MOKREL_FIXTURES ?? resolve(__dirname, "../../../../shared/fixtures");
const recorded = (name: string) =>
  JSON.parse(readFileSync(join(fixtures, "gsi", name), "utf8")) as Record<string, unknown>;

const halftime = { map: { name: "de_inferno", phase: "intermission", round: 8 }, round: { phase: "over" } };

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
    ...(
      [
        ["timeout_t", "timeoutT"],
        ["timeout_ct", "timeoutCt"],
        ["paused", "paused"],
        ["freezetime", "live"],
        ["bomb", "live"],
        // Names every object has are no stop of the game.
        ["constructor", "live"],
        ["__proto__", "live"],
      ] as const
    ).map(([countdown, want]): [string, WsState, GsiSnapshot | null, number, GamePhase] => [
      `countdown ${countdown}`,
      "open",
      at({ map: { name: "de_inferno", phase: "live" }, phase_countdowns: { phase: countdown, phase_ends_in: "29.5" } }),
      1001,
      want,
    ]),
    [
      "a pause the warm-up does not show",
      "open",
      at({ map: { name: "de_inferno", phase: "warmup" }, phase_countdowns: { phase: "paused" } }),
      1001,
      "warmup",
    ],
  ])("%s", (_n, ws, snapshot, now, want) => expect(gamePhase(ws, snapshot, now)).toBe(want));
});
