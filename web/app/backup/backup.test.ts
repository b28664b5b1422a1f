import { beforeEach, describe, expect, it, vi } from "vitest";
import { installSqlFake, type SqlFake } from "../../test/sqlFake";
import { storeHandlers } from "../../test/storeFake";
import { resetDbForTests } from "../../core/db/db";
import { createMatch } from "../../core/db/matches";
import { createPlayer } from "../../core/db/players";
import { createTeam } from "../../core/db/teams";
import { emptyVetos } from "../../core/db/vetos";
import { importBackup, prepareExport, writeExport } from "./backup";
import { sweepUnfinishedRestore, unreferencedImages } from "./restoreJournal";
import {
  BACKUP_KINDS,
  BackupError,
  defaultBackupName,
  editedSinceBundle,
  heldRowsMoved,
  checkFailureText,
  isImageRef,
  parseBackup,
  unreadParts,
  withZipExtension,
  type BackupKind,
} from "./backup.rules";

let sql: SqlFake;
// The restore note (restore.json) as the store plugin would hold it.
let restoreNote: Record<string, unknown> = {};
let bundle: { json: string; media: string[] } | null;

async function freshDb() {
  restoreNote = {};
  resetDbForTests();
  sql = await installSqlFake({
    ...storeHandlers(restoreNote),
    delete_avatar: () => null,
    export_bundle: (a) => void (bundle = { json: a?.json as string, media: a?.media as string[] }),
    import_bundle: () => bundle?.json ?? "",
  });
}

beforeEach(async () => {
  bundle = null;
  await freshDb();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(1_700_000_000_000);
});

const all = new Set<BackupKind>(BACKUP_KINDS);
const restoreCalls = () => sql.fake.calls.filter((c) => c.cmd === "import_bundle" && c.args && "checked" in c.args);
const only = (...k: BackupKind[]) => new Set<BackupKind>(k);
const dump = () => ({
  players: sql.rows("SELECT * FROM players ORDER BY id"),
  teams: sql.rows("SELECT * FROM teams ORDER BY id"),
  matches: sql.rows("SELECT * FROM matches ORDER BY id"),
});

async function seed() {
  const navi = await createTeam({
    name: "NaVi",
    tag: "NAVI",
    country: "ua",
    color: "#ffee00",
    secondaryColor: "#000000",
    logo: "logos/navi.png",
    secondaryLogo: "avatars/shared.png",
    extra: "",
  });
  const faze = await createTeam({
    name: "FaZe",
    tag: "FAZE",
    country: "eu",
    color: "#ff0000",
    secondaryColor: "#ffffff",
    logo: null,
    secondaryLogo: "logos/faze2.png",
    extra: "x",
  });
  await createPlayer({
    nickname: "s1mple",
    realName: "Oleksandr",
    country: "ua",
    avatar: "avatars/shared.png",
    steamId: "7656",
    teamId: navi.id,
    extra: "",
  });
  await createPlayer({
    nickname: "b1t",
    realName: "Valerii",
    country: "ua",
    avatar: "avatars/b1t.webp",
    steamId: "",
    teamId: navi.id,
    extra: "",
  });
  const vetos = emptyVetos();
  vetos[0] = {
    ...vetos[0],
    map: "de_nuke",
    type: "pick",
    pickerId: navi.id,
    winnerId: faze.id,
    scoreA: 9,
    scoreB: 13,
    opponentSide: "ct",
  };
  await createMatch({
    tournamentId: null,
    teamAId: navi.id,
    teamBId: faze.id,
    format: "bo3",
    vetos,
    scoreA: 0,
    scoreB: 1,
    scheduledAt: 5,
    startedAt: 6,
    endedAt: null,
    extra: "",
    stageId: 0,
    groupId: 1,
    roundId: 2,
    matchNumber: 3,
    bracketMatchId: 4,
  });
  return { navi, faze };
}

describe("export", () => {
  it("writes the envelope with two-space indentation and packs each image once, players first", async () => {
    await seed();
    await writeExport("/tmp/x.zip", await prepareExport(all));
    const env = JSON.parse(bundle!.json);
    expect(
      bundle!.json.startsWith('{\n  "format": "mokrel-backup",\n  "version": 1,\n  "exportedAt": 1700000000000,'),
    ).toBe(true);
    expect(Object.keys(env)).toEqual(["format", "version", "exportedAt", "players", "teams", "matches"]);
    expect(env.players.map((p: { nickname: string }) => p.nickname)).toEqual(["b1t", "s1mple"]);
    expect(Object.keys(env.teams[0])).toHaveLength(11);
    expect(Object.keys(env.matches[0])).toHaveLength(19);
    expect(env.matches[0].vetos).toHaveLength(7);
    expect(bundle!.media).toEqual(["avatars/b1t.webp", "avatars/shared.png", "logos/faze2.png", "logos/navi.png"]);
  });

  it("with only teams selected leaves the other lists empty and packs only team images", async () => {
    await seed();
    await writeExport("/tmp/x.zip", await prepareExport(only("teams")));
    const env = JSON.parse(bundle!.json);
    expect([env.players, env.matches]).toEqual([[], []]);
    expect(bundle!.media).toEqual(["logos/faze2.png", "logos/navi.png", "avatars/shared.png"]);
  });

  it("names the file after today's date in UTC", () => {
    expect(defaultBackupName(new Date("2026-12-15T23:59:59.999-05:00"))).toBe("mokrel-backup-2026-12-16.zip");
  });
});

describe("import", () => {
  it("restores every row of an exported bundle into an empty database, and again into itself", async () => {
    await seed();
    const before = dump();
    await writeExport("/tmp/x.zip", await prepareExport(all));
    await freshDb();
    expect(await importBackup("/tmp/x.zip", all)).toMatchObject({ players: 2, teams: 2, matches: 1 });
    expect(dump()).toEqual(before);
    expect(await importBackup("/tmp/x.zip", all)).toMatchObject({ players: 2, teams: 2, matches: 1 });
    expect(dump()).toEqual(before);
  });

  it("keeps rows the bundle does not hold, writes only the selected kinds, and fills missing members", async () => {
    const { navi } = await seed();
    const doc = {
      format: "mokrel-backup",
      version: 2,
      players: [{ id: "p-new", nickname: "new", createdAt: 1, updatedAt: 1 }],
      teams: [{ id: navi.id, name: "Renamed", createdAt: 1, updatedAt: 2 }],
      matches: [{ id: "m-new", teamAId: "ghost-a", teamBId: "ghost-b", createdAt: 1, updatedAt: 1 }],
    };
    bundle = { json: JSON.stringify(doc), media: [] };
    expect(await importBackup("/tmp/x.zip", only("matches", "teams"))).toMatchObject({
      players: 0,
      teams: 1,
      matches: 1,
    });
    expect(sql.rows("SELECT COUNT(*) AS n FROM players")).toEqual([{ n: 2 }]);
    expect(sql.rows("SELECT name, tag, color, logo FROM teams WHERE id = $1", [navi.id])).toEqual([
      { name: "Renamed", tag: "", color: "#7c3aed", logo: null },
    ]);
    expect(sql.rows("SELECT vetos, format, score_a FROM matches WHERE id = 'm-new'")).toEqual([
      { vetos: "[]", format: "bo1", score_a: 0 },
    ]);
    expect(sql.rows("SELECT COUNT(*) AS n FROM teams")).toEqual([{ n: 2 }]);
  });

  const good = { id: "p1", nickname: "a", createdAt: 1, updatedAt: 1 };
  const envelope = (o: Record<string, unknown>) =>
    JSON.stringify({ format: "mokrel-backup", version: 1, players: [good], teams: [], matches: [], ...o });
  it.each([
    ["text that is not JSON", "{", "Selected file is not valid JSON."],
    ["a list", "[]", "Not a mokrel backup file."],
    ["another format", envelope({ format: "other" }), "Not a mokrel backup file."],
    ["teams that are no list", envelope({ teams: {} }), "Not a mokrel backup file."],
    [
      "an avatar outside the image folders",
      envelope({ players: [good, { ...good, id: "p2", avatar: "../../.ssh/id_rsa" }] }),
      "players[1].avatar",
    ],
    ["an avatar in a subfolder", envelope({ players: [{ ...good, avatar: "avatars/a/b.png" }] }), "players[0].avatar"],
    [
      "an absolute logo path",
      envelope({ teams: [{ id: "t", name: "T", logo: "/etc/passwd", createdAt: 1, updatedAt: 1 }] }),
      "teams[0].logo",
    ],
    [
      "a record without its id",
      envelope({ players: [{ nickname: "x", createdAt: 1, updatedAt: 1 }] }),
      "players[0].id",
    ],
    ["a team without a name", envelope({ teams: [{ id: "t", createdAt: 1, updatedAt: 1 }] }), "teams[0].name"],
    ["one id twice", envelope({ players: [good, good] }), "players[1].id"],
    ["a record that is no object", envelope({ matches: [7] }), "matches[0]"],
    [
      "a text where a number belongs",
      envelope({ matches: [{ id: "m", teamAId: "", teamBId: "", scoreA: "2", createdAt: 1, updatedAt: 1 }] }),
      "matches[0].scoreA",
    ],
  ])("refuses %s and changes nothing", async (_, text, message) => {
    await seed();
    const before = dump();
    bundle = { json: text, media: [] };
    await expect(importBackup("/tmp/x.zip", all)).rejects.toThrow(message);
    expect(dump()).toEqual(before);
    expect(sql.fake.calls.map((c) => c.cmd)).not.toContain("plugin:sql|batch");
    expect(restoreCalls()).toEqual([]);
  });

  it("restores the images only for the checked document, inside the transaction", async () => {
    await seed();
    await writeExport("/tmp/x.zip", await prepareExport(all));
    await importBackup("/tmp/x.zip", all);
    const bundleCalls = sql.fake.calls.filter((c) => c.cmd === "import_bundle").map((c) => c.args);
    expect(bundleCalls).toEqual([{ path: "/tmp/x.zip" }, { path: "/tmp/x.zip", checked: bundle!.json }]);
  });

  it("asks before replacing rows changed here after the bundle was made, and writes nothing on no", async () => {
    const { navi } = await seed();
    await writeExport("/tmp/x.zip", await prepareExport(all));
    vi.setSystemTime(1_700_000_005_000);
    sql.raw.run("UPDATE teams SET name = 'NaVi (edited)', updated_at = ? WHERE id = ?", [Date.now(), navi.id]);
    const before = dump();
    const asked: unknown[] = [];
    const declined = await importBackup("/tmp/x.zip", all, { confirmReplace: async (e) => (asked.push(e), false) });
    expect(declined).toBeNull();
    expect(asked).toEqual([{ players: 0, teams: 1, matches: 0 }]);
    expect(dump()).toEqual(before);
    expect(restoreCalls()).toEqual([]);
    // Teams left out of the scope: nothing newer is replaced, nothing is asked.
    asked.length = 0;
    expect(
      await importBackup("/tmp/x.zip", only("players"), { confirmReplace: async () => (asked.push(1), false) }),
    ).not.toBeNull();
    expect(asked).toEqual([]);
  });

  it("asks before rows of a tournament held here go to tournaments not here, first, and writes nothing on no", async () => {
    const { navi, faze } = await seed();
    sql.raw.run(
      "INSERT INTO tournaments (id, name, format, bracket, team_ids, created_at, updated_at) VALUES ('cup-here', 'Spring Cup', 'null', 'null', '[]', 1, 1)",
    );
    const here = sql.rows("SELECT id FROM matches") as { id: string }[];
    sql.raw.run("UPDATE matches SET tournament_id = 'cup-here'");
    // The other machine's rows of the same ids belong to its own tournament, and are newer.
    const elsewhere = { id: here[0]!.id, tournamentId: "cup-there", teamAId: navi.id, teamBId: faze.id };
    bundle = {
      json: JSON.stringify({
        format: "mokrel-backup",
        version: 1,
        exportedAt: 1,
        players: [],
        teams: [],
        matches: [{ ...elsewhere, createdAt: 1, updatedAt: 1 }],
      }),
      media: [],
    };
    sql.raw.run("UPDATE matches SET updated_at = 5");
    const before = dump();
    const asked: unknown[] = [];
    const opts = (held: boolean) => ({
      confirmHeld: async (moved: unknown) => (asked.push(moved), held),
      confirmReplace: async (edited: unknown) => (asked.push(edited), true),
    });
    expect(await importBackup("/tmp/x.zip", all, opts(false))).toBeNull();
    expect(asked).toEqual([[{ tournamentId: "cup-here", name: "Spring Cup", count: 1 }]]);
    expect(dump()).toEqual(before);
    expect(restoreCalls()).toEqual([]);
    // Yes: the edited rows are asked about next, and the row goes to the other tournament.
    asked.length = 0;
    expect(await importBackup("/tmp/x.zip", all, opts(true))).not.toBeNull();
    expect(asked).toEqual([
      [{ tournamentId: "cup-here", name: "Spring Cup", count: 1 }],
      { players: 0, teams: 0, matches: 1 },
    ]);
    expect(sql.rows("SELECT tournament_id FROM matches")).toEqual([{ tournament_id: "cup-there" }]);
  });

  it("undoes every row written before a statement that fails", async () => {
    await seed();
    const before = dump();
    const players = Array.from({ length: 900 }, (_, i) => ({ ...good, id: `p${i}` }));
    bundle = {
      json: envelope({ players, teams: [{ id: "t-new", name: "T", createdAt: 1, updatedAt: 1 }] }),
      media: [],
    };
    let writes = 0;
    sql.beforeStatement = (q) => {
      if (q.startsWith("INSERT") && ++writes === 3) throw new Error("database or disk is full");
    };
    await expect(importBackup("/tmp/x.zip", all)).rejects.toBe("batch statement 2: database or disk is full");
    expect(dump()).toEqual(before);
    expect(writes).toBe(3);
    // No transaction was left open: a later import starts its own and lands.
    sql.beforeStatement = null;
    expect(await importBackup("/tmp/x.zip", all)).toMatchObject({ players: 900, teams: 1, matches: 0 });
  });
});

describe("isImageRef", () => {
  it.each([
    ["avatars/0193.png", true],
    ["logos/x.webp", true],
    ["avatars/..", false],
    ["avatars/", false],
    ["avatars\\x.png", false],
    ["media/x.png", false],
    ["logos/a/../b", false],
    [7, false],
  ])("%s: %s", (ref, want) => expect(isImageRef(ref)).toBe(want));
});

describe("what an import leaves out", () => {
  const rec = { id: "p1", nickname: "a", createdAt: 1, updatedAt: 1 };
  const env = (o: Record<string, unknown>) =>
    parseBackup(JSON.stringify({ format: "mokrel-backup", version: 1, players: [], teams: [], matches: [], ...o }));
  it.each([
    {
      name: "a bundle of this version",
      doc: { players: [rec] },
      kinds: all,
      want: { newerVersion: null, envelope: [], records: { players: [], teams: [], matches: [] } },
    },
    {
      name: "a newer bundle's lists and members",
      doc: {
        version: 3,
        tournaments: [],
        coaches: [],
        players: [
          { ...rec, role: "igl" },
          { ...rec, id: "p2", role: "awp", rank: 1 },
        ],
      },
      kinds: all,
      want: {
        newerVersion: 3,
        envelope: ["tournaments", "coaches"],
        records: { players: ["role", "rank"], teams: [], matches: [] },
      },
    },
    {
      name: "a newer bundle holding nothing this version leaves out",
      doc: { version: 2 },
      kinds: all,
      want: { newerVersion: 2, envelope: [], records: { players: [], teams: [], matches: [] } },
    },
    ...[undefined, "2", null, 0.5, 1].map((version) => ({
      name: `a version that is missing or no newer number (${String(version)})`,
      doc: { version },
      kinds: all,
      want: { newerVersion: null, envelope: [], records: { players: [], teams: [], matches: [] } },
    })),
    {
      name: "members of a kind left out of the scope",
      doc: { players: [{ ...rec, role: "igl" }] },
      kinds: only("teams"),
      want: { newerVersion: null, envelope: [], records: { players: [], teams: [], matches: [] } },
    },
  ])("$name", ({ doc, kinds, want }) => expect(unreadParts(env(doc), kinds)).toEqual(want));
});

describe("rows changed here since the bundle", () => {
  const bundled = (updatedAt: number) => ({ id: "t1", name: "T", createdAt: 1, updatedAt });
  const env = (exportedAt: unknown, updatedAt = 100) =>
    parseBackup(
      JSON.stringify({
        format: "mokrel-backup",
        version: 1,
        exportedAt,
        players: [],
        teams: [bundled(updatedAt)],
        matches: [],
      }),
    );
  const local = (updatedAt: number) => ({ players: [], teams: [{ id: "t1", updatedAt }], matches: [] });
  it.each([
    { name: "changed after the export", env: env(500), here: local(501), want: 1 },
    { name: "changed at the export", env: env(500), here: local(500), want: 0 },
    { name: "restored from it before", env: env(500), here: local(100), want: 0 },
    { name: "without an export time, newer than its copy", env: env(undefined), here: local(101), want: 1 },
    { name: "not here at all", env: env(500), here: { players: [], teams: [], matches: [] }, want: 0 },
  ])("$name: $want", ({ env, here, want }) => expect(editedSinceBundle(env, all, here).teams).toBe(want));
});

describe("export file name", () => {
  it.each([
    ["/home/op/backup", "/home/op/backup.zip"],
    ["/home/op/backup.zip", "/home/op/backup.zip"],
    ["/home/op/backup.ZIP", "/home/op/backup.ZIP"],
    ["/home/op/event.2026", "/home/op/event.2026.zip"],
    ["/home/op/zip", "/home/op/zip.zip"],
  ])("%s is written as %s", (typed, want) => expect(withZipExtension(typed)).toBe(want));
});

describe("check failure texts", () => {
  it.each([
    [new BackupError("notJson"), { key: "data.notJson" }],
    [new BackupError("notBackup", "format"), { key: "data.notBackup" }],
    [new BackupError("notBackup", "teams[4].name"), { key: "data.notBackup", record: { kind: "teams", index: 4 } }],
  ] as const)("%s", (e, want) => expect(checkFailureText(e)).toEqual(want));
});

describe("the images of a restore that did not commit", () => {
  const deleted = () => sql.fake.calls.filter((c) => c.cmd === "delete_avatar").map((c) => c.args?.relative);

  it("are noted before the restore and the note is cleared once the rows are committed", async () => {
    await seed();
    await writeExport("/tmp/x.zip", await prepareExport(all));
    await freshDb();
    await importBackup("/tmp/x.zip", all);
    const noted = sql.fake.calls.findIndex((c) => c.cmd === "plugin:store|set" && c.args?.key === "images");
    const restored = sql.fake.calls.findIndex((c) => c.cmd === "import_bundle" && c.args && "checked" in c.args);
    expect(noted).toBeGreaterThanOrEqual(0);
    expect(noted).toBeLessThan(restored);
    expect(sql.fake.calls[noted]!.args?.value).toEqual([
      "avatars/b1t.webp",
      "avatars/shared.png",
      "logos/faze2.png",
      "logos/navi.png",
    ]);
    expect(restoreNote).toEqual({});
  });

  it("are removed at the next start when no row refers to them, and the note goes", async () => {
    await seed();
    restoreNote.images = ["logos/navi.png", "avatars/orphan.png", "logos/orphan.webp", "../../etc/passwd"];
    await sweepUnfinishedRestore();
    expect(deleted()).toEqual(["avatars/orphan.png", "logos/orphan.webp"]);
    expect(restoreNote).toEqual({});
    // No note, nothing done.
    await sweepUnfinishedRestore();
    expect(deleted()).toHaveLength(2);
  });

  it.each([
    ["no list", { images: "logos/a.png" }, []],
    ["refused references", ["avatars/../x", "other/a.png", 7, null], []],
    ["each once", ["logos/a.png", "logos/a.png", "logos/kept.png"], ["logos/a.png"]],
  ])("%s", (_, noted, want) => {
    expect(unreferencedImages(noted, new Set(["logos/kept.png"]))).toEqual(want);
  });
});

describe("rows a tournament held here would lose to rows of no tournament held here", () => {
  const tournaments = [
    { id: "spring", name: "Spring Cup" },
    { id: "autumn", name: "Autumn Cup" },
  ];
  const here = [
    { id: "m1", tournamentId: "spring" },
    { id: "m2", tournamentId: "spring" },
    { id: "m3", tournamentId: "autumn" },
    { id: "m4", tournamentId: null },
    { id: "m5", tournamentId: "gone" },
  ];
  it.each([
    {
      what: "rows of a tournament not here over rows of two held here, by name",
      bundle: [
        { id: "m1", tournamentId: "there" },
        { id: "m2", tournamentId: "there" },
        { id: "m3", tournamentId: "elsewhere" },
      ],
      want: [
        { tournamentId: "autumn", name: "Autumn Cup", count: 1 },
        { tournamentId: "spring", name: "Spring Cup", count: 2 },
      ],
    },
    {
      what: "the same tournament's rows again (a restore here)",
      bundle: [{ id: "m1", tournamentId: "spring" }],
      want: [],
    },
    { what: "a row moving to another tournament held here", bundle: [{ id: "m1", tournamentId: "autumn" }], want: [] },
    {
      what: "a row of no tournament over one of a tournament held here",
      bundle: [{ id: "m3", tournamentId: null }],
      want: [{ tournamentId: "autumn", name: "Autumn Cup", count: 1 }],
    },
    { what: "a row over a match of no tournament", bundle: [{ id: "m4", tournamentId: "there" }], want: [] },
    { what: "a row over one of a tournament not here", bundle: [{ id: "m5", tournamentId: "there" }], want: [] },
    { what: "new rows only", bundle: [{ id: "m9", tournamentId: "there" }], want: [] },
  ])("$what", ({ bundle, want }) => {
    expect(heldRowsMoved(bundle, here, tournaments)).toEqual(want);
  });
});
