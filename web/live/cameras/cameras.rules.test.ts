// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  candidates,
  copyAllText,
  delaySeconds,
  feedKey,
  feedOf,
  groupTiles,
  matchCandidates,
  newSlotId,
  newSlotList,
  playerLink,
  pushBody,
  readSession,
  shownDelay,
} from "./cameras.rules";

const room = { server: "http://127.0.0.1:9950", roomId: "r1", token: "t&k" };
const slot = (slotId: string, label: string, steamid: string) => ({ slotId, label, steamid });

describe("camera slot ids", () => {
  it.each([
    [[0, 1, 2, 3, 4, 5], "000102030405"],
    [[255, 16, 171, 205, 239, 9], "ff10abcdef09"],
  ])("%j gives %s", (bytes, id) => {
    expect(newSlotId((b) => (b.set(bytes), b))).toBe(id);
  });
  it("comes from the platform's random source, 12 lower-case hex digits", () => {
    const ids = new Set(Array.from({ length: 50 }, () => newSlotId()));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{12}$/);
  });
});

describe("delay", () => {
  it.each([
    [2.4, 2],
    ["2.4", 2],
    [2.5, 3],
    [-1, 0],
    ["-1", 0],
    ["", 0],
    ["abc", 0],
    [300, 300],
    ["300", 300],
  ] as const)("%j seconds entered gives %d", (entered, seconds) => {
    expect(delaySeconds(entered)).toBe(seconds);
  });
  it.each([
    [0, 0],
    [2000, 2],
    [2499, 2],
    [2500, 3],
    [300000, 300],
  ])("%d ms shows %d s", (ms, s) => {
    expect(shownDelay(ms)).toBe(s);
  });
});

describe("player links", () => {
  it.each([
    [
      "a blank in the label",
      room,
      slot("0a1b2c3d4e5f", "Nova Kid", "7"),
      "http://127.0.0.1:9950/cam/join?room=r1&token=t%26k&slot=0a1b2c3d4e5f&label=Nova+Kid",
    ],
    [
      "a trailing slash in the server",
      { ...room, server: "http://127.0.0.1:9950//" },
      slot("0a1b2c3d4e5f", "x", "7"),
      "http://127.0.0.1:9950/cam/join?room=r1&token=t%26k&slot=0a1b2c3d4e5f&label=x",
    ],
    [
      "an empty label",
      room,
      slot("0a1b2c3d4e5f", "", "7"),
      "http://127.0.0.1:9950/cam/join?room=r1&token=t%26k&slot=0a1b2c3d4e5f&label=",
    ],
  ])("%s", (_what, r, s, link) => {
    expect(playerLink(r, s)).toBe(link);
  });

  it("copies all links as label, colon, blank and link, one line each, the label as typed", () => {
    const text = copyAllText(room, [slot("000000000001", "Nova Kid", "1"), slot("000000000002", "zéta", "2")]);
    expect(text).toBe(
      "Nova Kid: http://127.0.0.1:9950/cam/join?room=r1&token=t%26k&slot=000000000001&label=Nova+Kid\n" +
        "zéta: http://127.0.0.1:9950/cam/join?room=r1&token=t%26k&slot=000000000002&label=z%C3%A9ta",
    );
    expect(copyAllText(room, [])).toBe("");
  });
});

describe("the session record", () => {
  it.each([
    ["nothing", {}, { room: null, assignments: [], delayMs: 0 }],
    ["not an object", "x", { room: null, assignments: [], delayMs: 0 }],
    [
      "a room and slots",
      { room, assignments: [slot("000000000001", "a", "1")], delayMs: 3000 },
      { room, assignments: [slot("000000000001", "a", "1")], delayMs: 3000 },
    ],
    [
      "a room missing its token",
      { room: { server: "s", roomId: "r" }, delayMs: "x" },
      { room: null, assignments: [], delayMs: 0 },
    ],
    [
      "kept over a restart",
      { room, delayMs: 0, restore: "kept" },
      { room, assignments: [], delayMs: 0, restore: "kept" },
    ],
    ["lost in a restart", { restore: "lost" }, { room: null, assignments: [], delayMs: 0, restore: "lost" }],
    ["an unknown restore", { restore: "maybe" }, { room: null, assignments: [], delayMs: 0 }],
  ])("read back: %s", (_what, body, session) => {
    expect(readSession(body)).toEqual(session);
  });

  it("is pushed flat, server first, with its trailing slashes gone; without a room only the delay", () => {
    const pushed = pushBody({
      room: { ...room, server: "http://127.0.0.1:9950/" },
      assignments: [slot("000000000001", "a", "1")],
      delayMs: 2000,
    });
    expect(Object.keys(pushed)).toEqual(["server", "roomId", "token", "delayMs", "assignments"]);
    expect(pushed.server).toBe("http://127.0.0.1:9950");
    expect(pushBody({ room: null, assignments: [slot("000000000001", "a", "1")], delayMs: 5000 })).toEqual({
      assignments: [],
      delayMs: 5000,
    });
  });
});

describe("candidates and slot lists", () => {
  const db = [
    { steamId: "1", nickname: "alpha", teamId: "ta" },
    { steamId: "", nickname: "no steam", teamId: "ta" },
    { steamId: "2", nickname: "bravo", teamId: "tb" },
    { steamId: "3", nickname: "", teamId: "tb" },
    { steamId: "2", nickname: "bravo twin", teamId: "tb" },
    { steamId: "4", nickname: "delta", teamId: null },
  ];
  const game = [
    { steamId: "3", name: "InGame3" },
    { steamId: "9", name: "Stranger" },
    { steamId: "1", name: "InGame1" },
  ];

  it("offers the game's players first (database nickname, else in-game name), then the database's", () => {
    const c = candidates([slot("000000000001", "alpha", "1")], db, game);
    expect(c.server).toEqual([
      { steamId: "3", label: "InGame3", inServer: true },
      { steamId: "9", label: "Stranger", inServer: true },
    ]);
    expect(c.db).toEqual([
      { steamId: "2", label: "bravo", inServer: false },
      { steamId: "4", label: "delta", inServer: false },
    ]);
  });

  it("creates for the match's two teams once per Steam ID and keeps the slots already there", () => {
    const batch = matchCandidates(db, "ta", "tb");
    expect(batch.map((c) => c.steamId)).toEqual(["1", "2", "3", "2"]);
    let n = 0;
    const list = newSlotList([slot("aaaaaaaaaaaa", "alpha", "1")], batch, () => `00000000000${++n}`);
    expect(list).toEqual([
      slot("aaaaaaaaaaaa", "alpha", "1"),
      slot("000000000001", "bravo", "2"),
      slot("000000000002", "", "3"),
    ]);
    expect(matchCandidates(db, null, null)).toEqual([]);
  });

  it("groups tiles by team in the order of their first slot, with Other for the rest", () => {
    const teams = new Map([
      ["ta", "Nordlys"],
      ["tb", "Ravenhold"],
    ]);
    const players = [...db, { steamId: "5", nickname: "ghost", teamId: "gone" }];
    const slots = [
      slot("s1", "x", "2"),
      slot("s2", "x", "9"),
      slot("s3", "x", "1"),
      slot("s4", "x", "4"),
      slot("s5", "x", "5"),
      slot("s6", "x", "3"),
    ];
    const g = groupTiles(slots, players, teams);
    expect(g.map((x) => [x.teamName, x.tiles.map((t) => t.slotId)])).toEqual([
      ["Ravenhold", ["s1", "s6"]],
      [null, ["s2", "s4"]],
      ["Nordlys", ["s3"]],
      [null, ["s5"]],
    ]);
  });
});

describe("feeds", () => {
  it("restart only for a new server, room or slot", () => {
    const s = slot("0a1b2c3d4e5f", "x", "1");
    const a = feedOf(room, s);
    expect(a).toEqual({ server: room.server, room: "r1", token: "t&k", slot: "0a1b2c3d4e5f" });
    expect(feedKey(feedOf({ ...room, token: "new" }, s))).toBe(feedKey(a));
    expect(feedKey(feedOf({ ...room, server: `${room.server}/` }, s))).toBe(feedKey(a));
    expect(feedKey(feedOf({ ...room, roomId: "r2" }, s))).not.toBe(feedKey(a));
    expect(feedOf(null, s)).toBeNull();
  });
});
