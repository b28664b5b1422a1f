import en from "../../i18n/en/live.json";
import { createI18n } from "../../core/i18n";
import { createPlayer, listPlayers, savePlayers, type Player } from "../../core/db/players";
import { resetDbForTests } from "../../core/db/db";
import { installSqlFake } from "../../test/sqlFake";
import type { GsiPlayer, GsiSnapshot } from "../feed/gsiSnapshot";
import {
  assignAll,
  assignedNotice,
  assignState,
  listNotes,
  pillOf,
  sidecarAnswers,
  receiving,
  savedBySteamId,
  sides,
} from "./live.rules";
import type { GamePhase } from "../feed/gameStatus";

const gp = (steamId: string, team: string, name = steamId): GsiPlayer => ({
  steamId,
  name,
  team,
  observerSlot: null,
  kills: 0,
  deaths: 0,
  assists: 0,
  mvps: 0,
  score: 0,
  health: 100,
  alive: true,
});
const row = (id: string, steamId: string, teamId: string | null, nickname = id): Player => ({
  id,
  nickname,
  realName: "",
  country: "",
  avatar: null,
  steamId,
  teamId,
  extra: "",
  createdAt: 0,
  updatedAt: 0,
});
const snap = (players: GsiPlayer[], receivedAt = 1000): GsiSnapshot => ({
  receivedAt,
  map: null,
  round: null,
  players,
  playerSource: "list",
  pause: null,
  playersMap: null,
});

describe("sides", () => {
  it("groups by team; anything else watches", () => {
    const s = sides(snap([gp("1", "CT"), gp("2", "T"), gp("3", "Spectator"), gp("4", "CT"), gp("5", "")]));
    expect(s.CT.map((p) => p.steamId)).toEqual(["1", "4"]);
    expect(s.T.map((p) => p.steamId)).toEqual(["2"]);
    expect(s.spectators.map((p) => p.steamId)).toEqual(["3", "5"]);
    expect(sides(null)).toEqual({ CT: [], T: [], spectators: [] });
  });
});

describe("receiving", () => {
  it.each<[string, "open" | "closed" | "connecting", GsiSnapshot | null, number, boolean]>([
    ["open and fresh", "open", snap([], 1000), 4999, true],
    ["open, 4 s old", "open", snap([], 1000), 5000, false],
    ["closed", "closed", snap([], 1000), 1001, false],
    ["connecting", "connecting", snap([], 1000), 1001, false],
    ["no snapshot", "open", null, 1001, false],
  ])("%s", (_n, ws, s, now, want) => expect(receiving(ws, s, now)).toBe(want));
});

describe("what the list says of the game", () => {
  const on = (
    source: GsiSnapshot["playerSource"],
    players: GsiPlayer[],
    map: string | null = "de_inferno",
  ): GsiSnapshot => ({
    ...snap(players),
    map: map === null ? null : { name: map, phase: "live" },
    playerSource: source,
    playersMap: map,
  });
  it.each<[string, GamePhase, GsiSnapshot | null, string, boolean, string[]]>([
    ["nothing yet", "none", null, "waiting", false, []],
    ["a live spectated map", "live", on("list", [gp("1", "CT")]), "receiving", true, []],
    ["the feed stopped", "none", on("list", [gp("1", "CT")]), "waiting", false, ["noGame"]],
    ["the menu after a map", "menu", on("kept", [gp("1", "CT")], null), "menu", true, ["menu", "kept"]],
    ["a player's own game in the menu", "menu", on("own", [], null), "menu", true, ["menu"]],
    ["halftime keeps the players", "halftime", on("kept", [gp("1", "CT")]), "halftime", true, ["kept"]],
    ["a player's own game", "warmup", on("own", []), "warmup", true, ["own"]],
    ["the stopped feed of a player's own game", "none", on("own", []), "waiting", false, ["noGame", "own"]],
    ["a spectator's feed without the list", "live", on("spectator", []), "receiving", true, ["spectator"]],
    ["a tactical timeout of the Ts", "timeoutT", on("list", [gp("1", "CT")]), "timeoutT", true, []],
    ["a tactical timeout of the CTs", "timeoutCt", on("list", [gp("1", "CT")]), "timeoutCt", true, []],
    ["a technical pause", "paused", on("list", [gp("1", "CT")]), "paused", true, []],
  ])("%s", (_n, phase, s, key, lit, notes) => {
    expect(pillOf(phase)).toEqual({ key, on: lit });
    expect(listNotes(phase, s)).toEqual(notes);
  });
  it("the feed stopped while the sidecar does not answer: CS2 is not blamed", () => {
    const s = on("kept", [gp("1", "CT")]);
    expect(listNotes("none", s, false)).toEqual(["kept"]);
    expect(listNotes("none", s, true)).toEqual(["noGame", "kept"]);
    expect(pillOf("none", false)).toEqual({ key: "noSidecar", on: false });
    expect(pillOf("none", true)).toEqual({ key: "waiting", on: false });
  });
  // The socket closes the moment the sidecar goes; its watch says so only at its next poll.
  it.each<[string, string, "open" | "closed" | "connecting", boolean]>([
    ["both answer", "answers", "open", true],
    ["the socket closed before the watch asked again", "answers", "closed", false],
    ["the first connection is being made", "answers", "connecting", true],
    ["the watch says it is being started again", "starting", "connecting", false],
    ["the watch says another program holds the port", "held", "open", false],
  ])("the sidecar answers: %s", (_n, health, ws, want) => expect(sidecarAnswers(health, ws)).toBe(want));
  it("every pill and note has its English text", () => {
    for (const k of ["receiving", "waiting", "noSidecar", "menu", "warmup", "halftime", "over"])
      expect(en.status).toHaveProperty(k);
    for (const k of ["noGame", "menu", "kept", "own"]) expect(en.note).toHaveProperty(k);
  });
});

describe("assign all", () => {
  it("the side's saved row and the Steam ID lookup are one row", () => {
    const saved = savedBySteamId([row("a", "7", "X", "alpha"), row("b", "7", "Y", "bravo"), row("c", "", "Y")]);
    expect(saved.get("7")!.id).toBe("a");
    expect(saved.has("")).toBe(false);
  });

  it.each<[string, GsiPlayer[], string, Player[], boolean, { disabled: boolean; allOnTeam: boolean }]>([
    ["no target", [gp("1", "T")], "", [], false, { disabled: true, allOnTeam: false }],
    ["no players", [], "X", [], false, { disabled: true, allOnTeam: false }],
    ["busy", [gp("1", "T")], "X", [], true, { disabled: true, allOnTeam: false }],
    [
      "all on the team",
      [gp("1", "T"), gp("2", "T")],
      "X",
      [row("a", "1", "X"), row("b", "2", "X")],
      false,
      { disabled: true, allOnTeam: true },
    ],
    [
      "one elsewhere",
      [gp("1", "T"), gp("2", "T")],
      "X",
      [row("a", "1", "X"), row("b", "2", "Y")],
      false,
      { disabled: false, allOnTeam: false },
    ],
  ])("%s", (_n, players, target, rows, busy, want) =>
    expect(assignState(players, target, savedBySteamId(rows), busy)).toEqual(want),
  );

  it("five T players, two new, one moved, two already there: one read, one write", async () => {
    const db = [row("p3", "3", "Other"), row("p4", "4", "Team"), row("p5", "5", "Team")];
    const calls: string[] = [];
    const r = await assignAll(
      [gp("1", "T", "Rezzo"), gp("2", "T"), gp("3", "T"), gp("4", "T"), gp("5", "T"), gp("1", "T", "Rezzo")],
      "Team",
      {
        listPlayers: async () => (calls.push("list"), db),
        savePlayers: async (inputs, changes) =>
          void calls.push(
            `save ${inputs.map((i) => `${i.nickname}/${i.steamId}/${i.teamId}`).join(" ")} | ${changes.map((c) => `${c.id} ${JSON.stringify(c.patch)}`).join(" ")}`,
          ),
      },
    );
    expect(r).toEqual({ created: 2, updated: 1 });
    expect(calls).toEqual(["list", 'save Rezzo/1/Team 2/2/Team | p3 {"teamId":"Team"}']);
    const { t } = createI18n({ en: { live: en } });
    expect(t("live:toast.assigned", assignedNotice(5, "T", "Nordlys", r.created, r.updated))).toBe(
      "Assigned 5 T → Nordlys (2 new, 1 updated)",
    );
    expect(t("live:toast.assigned", assignedNotice(5, "CT", t("live:toast.someTeam"), 0, 0))).toBe(
      "Assigned 5 CT → team (0 new, 0 updated)",
    );
  });

  it("a failure in the middle writes nothing: no new player and no moved one", async () => {
    resetDbForTests();
    const sql = await installSqlFake();
    const moved = await createPlayer({
      nickname: "moved",
      realName: "",
      country: "",
      avatar: null,
      steamId: "1",
      teamId: "Other",
      extra: "",
    });
    let inserts = 0;
    sql.beforeStatement = (q) => {
      if (q.startsWith("INSERT INTO players") && ++inserts === 2) throw new Error("disk I/O error");
    };
    await expect(
      assignAll([gp("1", "T"), gp("2", "T"), gp("3", "T")], "Team", { listPlayers, savePlayers }),
    ).rejects.toThrow(/batch statement 1: disk I\/O error/);
    expect(sql.rows("SELECT id, steam_id, team_id FROM players")).toEqual([
      { id: moved.id, steam_id: "1", team_id: "Other" },
    ]);
    expect(
      sql.fake.calls.filter((c) => c.cmd.startsWith("plugin:sql|") && c.cmd !== "plugin:sql|load").map((c) => c.cmd),
    ).toEqual(["plugin:sql|execute", "plugin:sql|select", "plugin:sql|batch"]);
  });
});
