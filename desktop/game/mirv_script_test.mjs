// Runs the written mirv script under Node against a recording stand-in of HLAE's `mirv`
// object: sockets whose calls complete when the test says so, entities, game time and the
// console. Usage: node mirv_script_test.mjs <path of mokrel-mirv.mjs>
import assert from "node:assert/strict";
import { pathToFileURL } from "node:url";

const scriptUrl = pathToFileURL(process.argv[2]).href;
const settle = async () => {
  for (let i = 0; i < 4; i++) await new Promise((r) => setImmediate(r));
};

function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// The engine rejects a call made while the previous one of the same half is pending.
class FakeOut {
  constructor() {
    this.sent = [];
    this.calls = [];
    this.pending = null;
    this.auto = true;
    this.dropped = false;
    this.overlaps = 0;
  }
  _call(kind, msg) {
    if (this.pending) {
      this.overlaps += 1;
      return Promise.reject(new Error("asynchronous ordering is void"));
    }
    this.calls.push(kind);
    if (kind === "send") this.sent.push(JSON.parse(msg));
    const d = deferred();
    this.pending = d;
    const done = d.promise.finally(() => {
      if (this.pending === d) this.pending = null;
    });
    if (this.auto) d.resolve();
    return done;
  }
  send(msg) {
    assert.equal(typeof msg, "string");
    return this._call("send", msg);
  }
  flush() {
    return this._call("flush");
  }
  finishPending(error) {
    const d = this.pending;
    if (!d) return;
    if (error) d.reject(error);
    else d.resolve();
  }
  drop() {
    this.dropped = true;
  }
}

class FakeIn {
  constructor() {
    this.queue = [];
    this.waiter = null;
    this.dropped = false;
  }
  next() {
    if (this.waiter) return Promise.reject(new Error("asynchronous ordering is void"));
    if (this.queue.length > 0) return Promise.resolve(this.queue.shift());
    this.waiter = deferred();
    return this.waiter.promise;
  }
  push(msg) {
    if (this.waiter) {
      const w = this.waiter;
      this.waiter = null;
      w.resolve(msg);
    } else this.queue.push(msg);
  }
  text(eventName, values) {
    this.push(JSON.stringify(values === undefined ? { eventName } : { eventName, values }));
  }
  fail(error) {
    const w = this.waiter;
    this.waiter = null;
    w.reject(error);
  }
  drop() {
    this.dropped = true;
  }
}

class Entity {
  constructor(props) {
    Object.assign(this, props);
  }
  isPlayerController() {
    return !!this.controller;
  }
  getSteamId() {
    return this.steamId;
  }
  getSanitizedPlayerName() {
    return this.name;
  }
  getTeam() {
    return this.team;
  }
  getPlayerPawnHandle() {
    return this.pawnHandle;
  }
  getHealth() {
    return this.health;
  }
  getOrigin() {
    return this.origin;
  }
}

// Only what HLAE documents may be touched on `mirv`: reads of anything else throw.
const MIRV_API = new Set([
  "connect_async",
  "warning",
  "message",
  "exec",
  "load",
  "run_jobs",
  "run_jobs_async",
  "getHighestEntityIndex",
  "getEntityFromIndex",
  "getEntityFromSplitScreenPlayer",
  "getCurTime",
  "getDemoTime",
  "getDemoTick",
  "isPlayingDemo",
  "isDemoPaused",
  "getDemoFilePath",
  "getGameDirectory",
  "resolveGamePath",
  "makeHandle",
  "isHandleValid",
  "getHandleEntryIndex",
  "getHandleSerialNumber",
  "onClientFrameStageNotify",
  "onGameEvent",
  "onRecordStart",
  "onRecordEnd",
  "onCViewRenderSetupView",
  "onAddEntity",
  "onRemoveEntity",
  "events",
]);
const strictApi = (target) =>
  new Proxy(target, {
    get(t, prop, recv) {
      if (typeof prop === "string" && !MIRV_API.has(prop) && !(prop in t.__testOnly))
        throw new Error("script used mirv." + prop + ", which HLAE does not offer");
      return Reflect.get(t, prop, recv);
    },
    set(t, prop, value) {
      if (!MIRV_API.has(prop)) throw new Error("script set mirv." + String(prop));
      t[prop] = value;
      return true;
    },
  });

function makeMirv() {
  const m = {
    connects: [],
    execs: [],
    jobs: 0,
    asyncJobs: 0,
    entities: new Map(),
    time: 0,
    connect_async(address) {
      const d = deferred();
      m.connects.push({ address, ...d });
      return d.promise;
    },
    exec(cmd) {
      m.execs.push(cmd);
    },
    getEntityFromIndex(i) {
      return m.entities.get(i) ?? null;
    },
    isHandleValid(h) {
      return h !== -1 && h !== undefined;
    },
    getHandleEntryIndex(h) {
      return h & 0x7fff;
    },
    getCurTime() {
      return m.time;
    },
    run_jobs() {
      m.jobs += 1;
    },
    run_jobs_async() {
      m.asyncJobs += 1;
    },
  };
  m.__testOnly = { connects: 1, execs: 1, jobs: 1, asyncJobs: 1, entities: 1, time: 1, __testOnly: 1 };
  return m;
}

const logs = [];
for (const level of ["log", "info", "warn", "error"]) {
  console[level] = (...args) => logs.push([level, args.map((a) => String(a)).join(" ")]);
}
const report = (s) => process.stdout.write(s + "\n");

let loads = 0;
async function load() {
  const mirv = makeMirv();
  globalThis.mirv = strictApi(mirv);
  logs.length = 0;
  loads += 1;
  await import(scriptUrl + "?instance=" + loads);
  const frame = async (stage = 0, isBefore = true) => {
    mirv.onClientFrameStageNotify({ curStage: stage, isBefore });
    await settle();
  };
  const frames = async (n) => {
    for (let i = 0; i < n; i++) await frame();
  };
  // Completes the newest connection attempt with fresh socket halves.
  const accept = async () => {
    const sock = { in: new FakeIn(), out: new FakeOut() };
    mirv.connects.at(-1).resolve(sock);
    await settle();
    return sock;
  };
  const event = (name, data, id = 7) => mirv.onGameEvent({ name, id, data });
  return { mirv, frame, frames, accept, event };
}

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
const logged = (level, text) => logs.some(([l, t]) => l === level && t === text);

test("loads, connects to the sidecar address on the first frame-start and retries every 64", async () => {
  const { mirv, frame, frames } = await load();
  assert.ok(logged("log", "[mokrel-mirv] loaded — name=mokrel server=ws://127.0.0.1:9940"));
  assert.equal(typeof mirv.onGameEvent, "function");
  await frame(12, true); // other stages do nothing and do not count
  await frame(0, false);
  assert.equal(mirv.connects.length, 0);
  assert.equal(mirv.jobs, 0);
  await frame();
  assert.equal(mirv.connects.length, 1);
  assert.equal(mirv.connects[0].address, "ws://127.0.0.1:9940/mirv?name=mokrel");
  assert.ok(logged("info", "[mokrel] connecting to ws://127.0.0.1:9940/mirv?name=mokrel…"));
  assert.equal(mirv.jobs, 1);
  assert.equal(mirv.asyncJobs, 1);
  await frames(64); // tick 64 comes while the attempt is still pending: no second attempt
  assert.equal(mirv.connects.length, 1);
  assert.equal(logs.filter(([l]) => l === "info").length, 1);
  mirv.connects[0].reject(new Error("connection refused"));
  await settle();
  assert.ok(logged("error", "[mokrel] Error: connection refused"));
  await frames(62); // ticks 65..126
  assert.equal(mirv.connects.length, 1);
  await frame(); // tick 127
  assert.equal(mirv.connects.length, 1);
  await frame(); // tick 128
  assert.equal(mirv.connects.length, 2);
  assert.equal(mirv.jobs, 129);
});

test("a refused attempt is retried 64 frame-starts after the first", async () => {
  const { mirv, frame, frames } = await load();
  await frame();
  mirv.connects[0].reject(new Error("refused"));
  await settle();
  await frames(63);
  assert.equal(mirv.connects.length, 1);
  await frame();
  assert.equal(mirv.connects.length, 2);
  assert.equal(logs.filter(([l]) => l === "error").length, 1);
});

test("connected: announces once, handles sidecar messages, flushes every frame", async () => {
  const { mirv, frame, accept } = await load();
  await frame();
  const sock = await accept();
  sock.in.text("hello");
  sock.in.text("exec", ["spec_player 3"]);
  sock.in.text("exec", [42]);
  sock.in.text("nosuch", []);
  sock.in.push("{not json");
  sock.in.push(JSON.stringify({ eventName: 5, values: ["x"] }));
  sock.in.push(JSON.stringify([1, 2]));
  sock.in.push({ consume: () => new ArrayBuffer(4) }); // non-text content: ignored
  sock.in.text("exec", ["echo second"]);
  await settle();
  await frame();
  await frame();
  assert.equal(logs.filter(([, t]) => t === "[mokrel] connected as mokrel").length, 1);
  assert.ok(logged("log", "[mokrel] server says hello"));
  assert.ok(logged("log", "[mokrel] exec: spec_player 3"));
  assert.ok(logged("warn", "[mokrel] unknown message: nosuch"));
  assert.deepEqual(mirv.execs, ["spec_player 3", "echo second"]);
  assert.deepEqual(sock.out.calls, ["flush", "flush"]);
  assert.equal(sock.out.overlaps, 0);
  assert.equal(logs.filter(([l]) => l === "error").length, 0);
});

test("player_death is forwarded with SteamIDs and names, whatever the switches", async () => {
  const { mirv, frame, accept, event } = await load();
  mirv.entities.set(4, new Entity({ controller: true, steamId: 76561198000000001n, name: "alpha" }));
  mirv.entities.set(9, new Entity({ controller: false }));
  await frame();
  const sock = await accept();
  event("player_death", JSON.stringify({ userid: 8, attacker: 3, assister: 65535, weapon: "ak47" }), 31);
  event("player_death", "not json{", 32);
  event("weapon_fire", "{}");
  await settle();
  const [kill, raw] = sock.out.sent;
  assert.equal(sock.out.sent.length, 2);
  assert.deepEqual(Object.keys(kill), ["eventName", "values"]);
  assert.equal(kill.eventName, "onGameEvent");
  assert.equal(kill.values[0], 31);
  assert.equal(kill.values[1], "player_death");
  const data = JSON.parse(kill.values[2]);
  assert.deepEqual(Object.keys(data), [
    "userid",
    "attacker",
    "assister",
    "weapon",
    "attacker_steamid",
    "attacker_name",
    "user_steamid",
    "user_name",
    "assister_steamid",
    "assister_name",
  ]);
  assert.equal(data.attacker_steamid, "76561198000000001");
  assert.equal(data.attacker_name, "alpha");
  assert.equal(data.user_steamid, null); // entity 9 is not a controller
  assert.equal(data.user_name, null);
  assert.equal(data.assister_steamid, null); // 65535 is nobody
  assert.equal(data.assister_name, null);
  assert.deepEqual(raw.values, [32, "player_death", "not json{"]);
});

test("ao2 batches: one message per frame with every pair, switch follows the first value", async () => {
  const { frame, accept, event } = await load();
  await frame();
  const sock = await accept();
  event("weapon_fire", "{}"); // switch off: not collected
  sock.in.text("ao2", [true]);
  await settle();
  await frame();
  assert.ok(logged("log", "[mokrel] vuve vedirovi 2 events on"));
  for (let i = 0; i < 20; i++) event("weapon_fire", JSON.stringify({ n: i }));
  event("round_end", "{}"); // not an ao2 event
  await frame();
  const batches = sock.out.sent.filter((m) => m.eventName === "ao2ev");
  assert.equal(batches.length, 1);
  assert.equal(batches[0].values.length, 20);
  assert.deepEqual(batches[0].values[19], ["weapon_fire", '{"n":19}']);
  await frame();
  assert.equal(sock.out.sent.filter((m) => m.eventName === "ao2ev").length, 1);
  for (const v of [["true"], [1], []]) {
    sock.in.text("ao2", [true]);
    sock.in.text("ao2", v);
    await settle();
    await frame();
    event("player_hurt", "{}");
    await frame();
    assert.equal(sock.out.sent.filter((m) => m.eventName === "ao2ev").length, 1, JSON.stringify(v));
  }
  assert.ok(logged("log", "[mokrel] vuve vedirovi 2 events off"));
});

test("stats: snapshot at once, then every 0.25 s of game time; rewinds; event triples", async () => {
  const { mirv, frame, accept, event } = await load();
  mirv.entities.set(
    1,
    new Entity({ controller: true, steamId: 76561198000000002n, name: "bravo", team: 2, pawnHandle: 0x10020 }),
  );
  mirv.entities.set(
    2,
    new Entity({ controller: true, steamId: 76561198000000003n, name: undefined, team: 3, pawnHandle: -1 }),
  );
  mirv.entities.set(3, new Entity({ controller: true, steamId: 5n, name: "spec", team: 1, pawnHandle: 0x10021 }));
  mirv.entities.set(32, new Entity({ health: 87, origin: [1.5, -1.5, 2.49] }));
  await frame();
  const sock = await accept();
  const snaps = () => sock.out.sent.filter((m) => m.eventName === "statssnap");
  mirv.time = 100;
  sock.in.text("stats", [true]);
  await settle();
  event("player_hurt", "{}"); // arrives before the switch is seen: not collected
  await frame();
  assert.ok(logged("log", "[mokrel] stats on"));
  assert.equal(snaps().length, 1);
  assert.deepEqual(snaps()[0].values, [
    {
      t: 100,
      p: [
        { i: 1, sid: "76561198000000002", n: "bravo", t: 2, hp: 87, pos: [2, -1, 2] },
        { i: 2, sid: "76561198000000003", n: "", t: 3, hp: 0, pos: null },
      ],
    },
  ]);
  const times = [100.1, 100.2, 100.25, 100.3, 100.5, 99.8, 100.6, 98.0, 98.1, 98.25];
  const sentAt = [];
  for (const t of times) {
    mirv.time = t;
    const before = snaps().length;
    await frame();
    if (snaps().length > before) sentAt.push(t);
  }
  // 99.8 is a jump back of under 1 s: it only delays; 98.0 is more than 1 s back: at once.
  assert.deepEqual(sentAt, [100.25, 100.5, 98.0, 98.25]);
  mirv.time = 200;
  event("player_death", "{}");
  event("bomb_planted", '{"site":1}');
  event("some_other_event", "{}");
  await frame();
  const evs = sock.out.sent.filter((m) => m.eventName === "statsev");
  assert.equal(evs.length, 1);
  assert.deepEqual(evs[0].values, [
    ["player_death", "{}", 200],
    ["bomb_planted", '{"site":1}', 200],
  ]);
  // A failing snapshot is logged and nothing is sent for it.
  mirv.entities.set(5, {
    isPlayerController() {
      throw new Error("bad entity");
    },
  });
  mirv.time = 300;
  const n = snaps().length;
  await frame();
  assert.equal(snaps().length, n);
  assert.ok(logs.some(([l, t]) => l === "error" && t.startsWith("[mokrel] stats snapshot:")));
  mirv.entities.delete(5);
  for (const v of [["true"], [1], []]) {
    sock.in.text("stats", [true]);
    sock.in.text("stats", v);
    await settle();
    mirv.time += 10;
    await frame();
    const m = snaps().length;
    mirv.time += 10;
    await frame();
    assert.equal(snaps().length, m, JSON.stringify(v));
  }
  assert.ok(logged("log", "[mokrel] stats off"));
  assert.equal(sock.out.overlaps, 0);
});

test("after a reconnect queued kills are gone but collected batches go out", async () => {
  const { mirv, frame, frames, accept, event } = await load();
  await frame();
  const first = await accept();
  first.in.text("ao2", [true]);
  first.in.text("stats", [true]);
  await settle();
  await frame();
  first.in.push(null); // the peer closed the link
  await settle();
  assert.ok(first.in.dropped && first.out.dropped);
  event("player_death", "{}");
  event("weapon_fire", '{"w":1}');
  mirv.time = 5;
  await frames(63);
  const attempts = mirv.connects.length;
  assert.equal(attempts, 2); // tick 64
  const second = await accept();
  await frame();
  const names = second.out.sent.map((m) => m.eventName);
  assert.ok(!names.includes("onGameEvent"), names.join());
  assert.ok(names.includes("ao2ev") && names.includes("statsev") && names.includes("statssnap"), names.join());
  const ao2 = second.out.sent.find((m) => m.eventName === "ao2ev");
  assert.deepEqual(ao2.values, [
    ["player_death", "{}"],
    ["weapon_fire", '{"w":1}'],
  ]);
  assert.equal(logs.filter(([, t]) => t === "[mokrel] connected as mokrel").length, 2);
});

test("a send still pending on a replaced link never disturbs the new link", async () => {
  const { frame, frames, accept, event } = await load();
  await frame();
  const first = await accept();
  first.out.auto = false;
  event("player_death", '{"k":1}'); // this send stays pending on the old link
  await settle();
  first.in.fail(new Error("read failed"));
  await settle();
  assert.ok(logged("error", "[mokrel] Error: read failed"));
  await frames(64);
  const second = await accept();
  second.out.auto = false;
  event("player_death", '{"k":2}');
  event("player_death", '{"k":3}');
  await settle();
  assert.equal(second.out.sent.length, 1); // one in flight, one queued
  first.out.finishPending(); // the old send completes late
  await settle();
  await frame(); // a flush now would overlap the send still in flight
  assert.equal(second.out.sent.length, 1);
  assert.equal(second.out.overlaps, 0);
  second.out.finishPending();
  await settle();
  assert.equal(second.out.sent.length, 2);
  second.out.finishPending();
  await settle();
  assert.deepEqual(
    second.out.sent.map((m) => JSON.parse(m.values[2]).k),
    [2, 3],
  );
  await frame();
  assert.equal(second.out.overlaps, 0);
  assert.equal(first.out.sent.length, 1);
});

let failed = 0;
for (const t of tests) {
  try {
    await t.fn();
    report("ok   " + t.name);
  } catch (e) {
    failed += 1;
    report("FAIL " + t.name + "\n" + (e && e.stack ? e.stack : e));
    report("console: " + JSON.stringify(logs));
  }
}
report(`${tests.length - failed}/${tests.length} passed`);
process.exit(failed === 0 ? 0 : 1);
