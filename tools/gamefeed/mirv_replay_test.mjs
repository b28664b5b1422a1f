// Replays what the game hands our mirv script during the synthetic match (entities, time,
// events, frame by frame) through the real script, and checks that it sends exactly the
// messages gamefeed sends for the match.
// Usage: node mirv_replay_test.mjs <mokrel-mirv.mjs> <script-steps.jsonl> <mirv.jsonl> <switch>...
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

const [scriptPath, stepsPath, expectedPath, ...switches] = process.argv.slice(2);
const settle = async () => {
  for (let i = 0; i < 4; i++) await new Promise((r) => setImmediate(r));
};

const sent = [];
const incoming = [];
let waiter = null;
const socket = {
  in: {
    next() {
      if (incoming.length) return Promise.resolve(incoming.shift());
      return new Promise((resolve) => (waiter = resolve));
    },
    drop() {},
  },
  out: {
    send(text) {
      sent.push(text);
      return Promise.resolve();
    },
    flush() {
      return Promise.resolve();
    },
    drop() {},
  },
};
const push = (text) => {
  if (waiter) {
    const w = waiter;
    waiter = null;
    w(text);
  } else incoming.push(text);
};

let entities = new Map();
let time = 0;
const PAWN = 1000;
globalThis.mirv = {
  connect_async: () => Promise.resolve(socket),
  exec() {},
  run_jobs() {},
  run_jobs_async() {},
  getCurTime: () => time,
  getEntityFromIndex: (i) => entities.get(i) ?? null,
  isHandleValid: (h) => h !== -1,
  getHandleEntryIndex: (h) => h & 0x7fff,
};
for (const level of ["log", "info", "warn", "error"]) console[level] = () => {};

await import(pathToFileURL(scriptPath).href);
const frameStart = async () => {
  mirv.onClientFrameStageNotify({ curStage: 0, isBefore: true });
  await settle();
};
await frameStart(); // connects
for (const name of switches) push(JSON.stringify({ eventName: name, values: [true] }));
await settle();

const steps = readFileSync(stepsPath, "utf8")
  .trim()
  .split("\n")
  .map((l) => JSON.parse(l));
for (const step of steps) {
  time = step.time;
  entities = new Map();
  for (const e of step.entities) {
    entities.set(e.i, {
      isPlayerController: () => true,
      getSteamId: () => BigInt(e.steamId),
      getSanitizedPlayerName: () => e.name,
      getTeam: () => e.team,
      getPlayerPawnHandle: () => PAWN + e.i,
    });
    entities.set(PAWN + e.i, {
      isPlayerController: () => false,
      getHealth: () => e.health,
      getOrigin: () => e.origin,
    });
  }
  await frameStart();
  for (const ev of step.events) mirv.onGameEvent({ id: ev.id, name: ev.name, data: ev.data });
}
await settle();

const expected = readFileSync(expectedPath, "utf8").trim().split("\n");
assert.ok(expected.length > 100, "the match sends messages");
for (let i = 0; i < Math.max(expected.length, sent.length); i++)
  assert.equal(sent[i], expected[i], "message " + (i + 1));
process.stdout.write(sent.length + " messages identical\n");
