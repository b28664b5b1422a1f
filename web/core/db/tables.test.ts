import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installSqlFake, type SqlFake } from "../../test/sqlFake";
import { at, present } from "../../test/present";
import { setUsageSink } from "../analytics";
import { getDb, newId, resetDbForTests } from "./db";
import { createCoach, listCoaches, updateCoach } from "./coaches";
import { createMatch, getMatch, listMatches, updateMatch } from "./matches";
import { createPlayer, getPlayerBySteamId, listPlayers, updatePlayer } from "./players";
import { createTeam, listTeamRoster, listTeams, updateTeam } from "./teams";
import { createTournament, deleteBracketMatches, listTournaments, updateTournament } from "./tournaments";
import { emptyVetos } from "./vetos";

let sql: SqlFake;

beforeEach(async () => {
  resetDbForTests();
  sql = await installSqlFake();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(1_700_000_000_000);
});

afterEach(() => {
  vi.useRealTimers();
  setUsageSink(null);
});

const writes = () => sql.statements.filter((s) => !s.query.startsWith("SELECT"));

const player = {
  nickname: "s1mple",
  realName: "Oleksandr",
  country: "ua",
  avatar: null,
  steamId: "7656",
  teamId: null,
  extra: "",
};
const matchInput = {
  tournamentId: null,
  teamAId: "a",
  teamBId: "b",
  format: "bo3" as const,
  vetos: emptyVetos(),
  scoreA: 0,
  scoreB: 0,
  scheduledAt: null,
  startedAt: null,
  endedAt: null,
  extra: "",
  stageId: null,
  groupId: null,
  roundId: null,
  matchNumber: null,
  bracketMatchId: null,
};
const tournamentInput = {
  name: "Major",
  shortCode: "MJR",
  color: "#112233",
  secondaryColor: "#445566",
  logo: null,
  startDate: null,
  endDate: null,
  prizePool: "",
  organizer: "",
  country: "",
  city: "",
  venue: "",
  extra: "",
  format: null,
  bracket: null,
  teamIds: [],
};

describe("update rule", () => {
  it("writes exactly the patch's keys from the fixed field list, then updated_at, then the id", async () => {
    const p = await createPlayer(player);
    const t = await createTeam({
      name: "NaVi",
      tag: "NAVI",
      country: "ua",
      color: "#ffee00",
      secondaryColor: "#000000",
      logo: null,
      secondaryLogo: null,
      extra: "",
    });
    const m = await createMatch(matchInput);
    const tn = await createTournament(tournamentInput);
    vi.setSystemTime(1_700_000_000_500);
    sql.statements.length = 0;
    const cases: { run: () => Promise<void>; query: string; values: unknown[] }[] = [
      {
        // A key without a value writes NULL; keys that are not fields (or look like SQL) are ignored.
        run: () =>
          updatePlayer(p.id, {
            teamId: undefined,
            nickname: "sasha",
            ["x = 1; --" as "extra"]: "no",
            id: "other",
          } as never),
        query: "UPDATE players SET nickname = $1, team_id = $2, updated_at = $3 WHERE id = $4",
        values: ["sasha", null, 1_700_000_000_500, p.id],
      },
      {
        run: () => updateTeam(t.id, { secondaryLogo: "logos/b.png", color: "#000001" }),
        query: "UPDATE teams SET color = $1, secondary_logo = $2, updated_at = $3 WHERE id = $4",
        values: ["#000001", "logos/b.png", 1_700_000_000_500, t.id],
      },
      {
        run: () => updateMatch(m.id, { vetos: null as never, scoreA: 2 }),
        query: "UPDATE matches SET vetos = $1, score_a = $2, updated_at = $3 WHERE id = $4",
        values: ["[]", 2, 1_700_000_000_500, m.id],
      },
      {
        run: () => updateTournament(tn.id, { bracket: null, teamIds: null as never, format: { stages: [] } }),
        query: "UPDATE tournaments SET format = $1, bracket = $2, team_ids = $3, updated_at = $4 WHERE id = $5",
        values: ['{"stages":[]}', "", "", 1_700_000_000_500, tn.id],
      },
    ];
    for (const c of cases) {
      sql.statements.length = 0;
      await c.run();
      expect(writes()).toEqual([{ query: c.query, values: c.values }]);
    }
    expect((await listPlayers())[0]).toMatchObject({ nickname: "sasha", teamId: null, updatedAt: 1_700_000_000_500 });
    expect((await listTournaments())[0]).toMatchObject({ teamIds: [], bracket: null, format: { stages: [] } });
  });

  it("runs nothing for a patch without fields and leaves updated_at as it was", async () => {
    const p = await createPlayer(player);
    const m = await createMatch(matchInput);
    vi.setSystemTime(1_700_000_009_000);
    sql.statements.length = 0;
    await updatePlayer(p.id, {});
    await updatePlayer(p.id, { createdAt: 5, updatedAt: 6 } as never);
    await updateMatch(m.id, {});
    await updateTournament("none", {});
    await updateTeam("none", {});
    expect(writes()).toEqual([]);
    expect(at(await listPlayers(), 0, "player").updatedAt).toBe(1_700_000_000_000);
  });
});

describe("inserts", () => {
  it("send a NOT NULL column's default in place of a missing value", async () => {
    await createPlayer({ nickname: "ropz" } as never);
    await createTeam({ name: "FaZe", color: "#ff0000" } as never);
    await createTeam({ name: "Plain" } as never);
    await createMatch({ teamAId: "", teamBId: "" } as never);
    await createTournament({ name: "Cup" } as never);
    expect(sql.rows("SELECT real_name, country, steam_id, extra, avatar, team_id FROM players")).toEqual([
      { real_name: "", country: "", steam_id: "", extra: "", avatar: null, team_id: null },
    ]);
    expect(sql.rows("SELECT name, tag, color, secondary_color FROM teams ORDER BY name")).toEqual([
      { name: "FaZe", tag: "", color: "#ff0000", secondary_color: "#ff0000" },
      { name: "Plain", tag: "", color: "#7c3aed", secondary_color: "#7c3aed" },
    ]);
    expect(sql.rows("SELECT format, vetos, score_a, score_b, extra, stage_id FROM matches")).toEqual([
      { format: "bo1", vetos: "[]", score_a: 0, score_b: 0, extra: "", stage_id: null },
    ]);
    expect(sql.rows("SELECT short_code, color, format, bracket, team_ids FROM tournaments")).toEqual([
      { short_code: "", color: "#7c3aed", format: "", bracket: "", team_ids: "[]" },
    ]);
  });

  it("reject with the database's error for a required value and for a second coach of one Steam id", async () => {
    await expect(createPlayer({ realName: "x" } as never)).rejects.toMatch(
      /NOT NULL constraint failed: players.nickname/,
    );
    await createCoach({ name: "zonic", steamId: "1" });
    await expect(createCoach({ name: "other", steamId: "1" })).rejects.toMatch(
      /UNIQUE constraint failed: coaches.steam_id/,
    );
    const c = at(await listCoaches(), 0, "coach");
    await updateCoach(c.id, { name: "Zonic", steamId: "2" });
    expect(await listCoaches()).toEqual([{ id: c.id, name: "Zonic", steamId: "2", createdAt: 1_700_000_000_000 }]);
  });

  it("return the input with its id and times, and read back as the same record", async () => {
    const p = await createPlayer(player);
    expect(p).toEqual({ ...player, id: p.id, createdAt: 1_700_000_000_000, updatedAt: 1_700_000_000_000 });
    expect(await listPlayers()).toEqual([p]);
    const m = await createMatch({
      ...matchInput,
      stageId: 0,
      bracketMatchId: 3,
      vetos: [{ ...at(emptyVetos(), 0, "veto"), map: "de_nuke", type: "pick" }, ...emptyVetos().slice(1)],
    });
    expect(await getMatch(m.id)).toEqual(m);
    expect(await getMatch("missing")).toBeNull();
    const tn = await createTournament({ ...tournamentInput, format: { kind: "swiss" }, teamIds: ["a", "b"] });
    expect(await listTournaments()).toEqual([tn]);
  });

  it("queue match_created with the format after the insert, and nothing when it fails", async () => {
    const events: unknown[] = [];
    setUsageSink((name, props) => events.push({ name, props }));
    await createMatch(matchInput);
    await expect(createMatch({ ...matchInput, teamAId: null } as never)).rejects.toMatch(/NOT NULL/);
    expect(events).toEqual([{ name: "match_created", props: { format: "bo3" } }]);
  });
});

describe("reads", () => {
  it("convert stored texts: vetos, a null format, tournament JSON", async () => {
    await getDb();
    const row = (id: string, vetos: string, format: string) =>
      sql.raw.run(
        "INSERT INTO matches (id, team_a_id, team_b_id, format, vetos, created_at, updated_at) VALUES ($i, 'a', 'b', $f, $v, 1, 1)",
        { $i: id, $f: format, $v: vetos },
      );
    const nine = JSON.stringify(Array.from({ length: 9 }, (_, i) => ({ map: `m${i}`, type: "pick" })));
    row("m1", "[]", "bo1");
    row("m2", nine, "bo1");
    row("m3", "{not json", "");
    const byId = Object.fromEntries((await listMatches()).map((m) => [m.id, m]));
    const match = (id: string) => present(byId[id], `match ${id}`);
    expect(match("m1").vetos).toEqual(emptyVetos());
    expect(match("m2").vetos.map((v) => v.map)).toEqual(["m0", "m1", "m2", "m3", "m4", "m5", "m6"]);
    expect(match("m3").vetos).toEqual(emptyVetos());
    expect(match("m3").format).toBe("bo1");

    sql.raw.run(
      `INSERT INTO tournaments (id, name, format, bracket, team_ids, created_at, updated_at) VALUES
       ('t1', 'A', '', 'oops', '["x", 3, null, "y"]', 1, 1), ('t2', 'B', '{"a":1}', '[]', '{"a":1}', 2, 2)`,
    );
    const ts = await listTournaments();
    expect(ts.map((t) => [t.id, t.format, t.bracket, t.teamIds])).toEqual([
      ["t2", { a: 1 }, [], []],
      ["t1", null, null, ["x", "y"]],
    ]);
  });

  it("order lists as the screens show them", async () => {
    for (const n of ["bravo", "Alpha", "charlie"]) await createPlayer({ ...player, nickname: n, teamId: "t" });
    expect((await listPlayers()).map((p) => p.nickname)).toEqual(["Alpha", "bravo", "charlie"]);
    expect((await listTeamRoster("t")).map((p) => Object.keys(p).sort())).toEqual(
      Array(3).fill(["avatar", "country", "id", "nickname"]),
    );
    for (const n of ["b", "A"]) await createTeam({ name: n } as never);
    expect((await listTeams()).map((t) => t.name)).toEqual(["A", "b"]);
    vi.setSystemTime(10);
    const old = await createMatch({ ...matchInput, scheduledAt: 5_000 });
    vi.setSystemTime(20);
    const unscheduled = await createMatch(matchInput);
    const later = await createMatch({ ...matchInput, scheduledAt: 1 });
    expect((await listMatches()).map((m) => m.id)).toEqual([old.id, unscheduled.id, later.id]);
  });

  it("getPlayerBySteamId asks nothing for an empty id", async () => {
    const p = await createPlayer(player);
    sql.statements.length = 0;
    expect(await getPlayerBySteamId("")).toBeNull();
    expect(sql.statements).toEqual([]);
    expect(await getPlayerBySteamId("7656")).toEqual(p);
    expect(await getPlayerBySteamId("nope")).toBeNull();
  });

  it("of two players sharing a Steam id, the lookup finds the one listed first", async () => {
    await createPlayer({ ...player, nickname: "zulu", steamId: "42" });
    await createPlayer({ ...player, nickname: "Alpha", steamId: "42" });
    const first = (await listPlayers()).find((p) => p.steamId === "42");
    expect(first?.nickname).toBe("Alpha");
    expect((await getPlayerBySteamId("42"))?.id).toBe(first?.id);
  });
});

describe("deleteBracketMatches", () => {
  it("removes only the tournament's bracket matches", async () => {
    const keep = [
      await createMatch({ ...matchInput, tournamentId: "t1" }),
      await createMatch({ ...matchInput, tournamentId: "t2", bracketMatchId: 1 }),
    ];
    await createMatch({ ...matchInput, tournamentId: "t1", stageId: 1, bracketMatchId: 0 });
    await deleteBracketMatches("t1");
    expect((await listMatches()).map((m) => m.id).sort()).toEqual(keep.map((m) => m.id).sort());
  });
});

describe("handle and ids", () => {
  it("loads once, and keeps a failed load", async () => {
    await getDb();
    await getDb();
    expect(sql.fake.calls.filter((c) => c.cmd === "plugin:sql|load")).toHaveLength(1);
    resetDbForTests();
    let loads = 0;
    sql.fake.on("plugin:sql|load", () => {
      loads++;
      throw new Error("disk I/O error");
    });
    await expect(getDb()).rejects.toBe("disk I/O error");
    await expect(listPlayers()).rejects.toBe("disk I/O error");
    expect(loads).toBe(1);
  });

  it("makes version 7 ids that hold the time and increase within one millisecond", () => {
    const ids = Array.from({ length: 500 }, () => newId());
    expect(new Set(ids).size).toBe(ids.length);
    expect([...ids].sort()).toEqual(ids);
    for (const id of ids) {
      expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(parseInt(id.replace(/-/g, "").slice(0, 12), 16)).toBe(1_700_000_000_000);
    }
  });
});
