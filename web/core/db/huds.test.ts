import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installSqlFake, type SqlFake } from "../../test/sqlFake";
import { setUsageSink } from "../analytics";
import { getDb, resetDbForTests } from "./db";
import { deleteHud, importHud, importHudBytes, listHuds } from "./huds";

let sql: SqlFake;

/** What an import command answers once it has listed the HUD: the installed HUD, the row's id and times. */
const listed = (over: Record<string, unknown> = {}) => ({
  slug: "nova",
  name: "Nova",
  version: "1.0.0",
  author: "ink",
  description: "clean",
  primary_color: "#112233",
  entry: "index.html",
  tags: ["clean", "esl"],
  size: 2048,
  install_dir: "/home/op/.local/share/mokrel/huds/nova",
  id: "0193-nova",
  installed_at: 1_700_000_000_000,
  updated_at: 1_700_000_050_000,
  ...over,
});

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

describe("install and re-install", () => {
  it.each([
    ["by path", () => importHud("/tmp/nova.zip")],
    ["by bytes", () => importHudBytes(new Uint8Array([1, 2]))],
  ])("an import %s answers the row it listed; the page writes and reads nothing more", async (_, run) => {
    sql.fake.on("import_hud", () => listed());
    sql.fake.on("import_hud_bytes", () => listed());
    await getDb();
    const before = sql.fake.calls.length;
    expect(await run()).toEqual({
      id: "0193-nova",
      slug: "nova",
      name: "Nova",
      version: "1.0.0",
      author: "ink",
      description: "clean",
      primaryColor: "#112233",
      entry: "index.html",
      tags: ["clean", "esl"],
      size: 2048,
      installedAt: 1_700_000_000_000,
      updatedAt: 1_700_000_050_000,
    });
    expect(sql.fake.calls.slice(before).map((c) => c.cmd)).toEqual([expect.stringMatching(/^import_hud/)]);
  });

  it("a failed import lists nothing", async () => {
    sql.fake.on("import_hud", () => {
      throw new Error("manifest.json missing");
    });
    await expect(importHud("/tmp/x.zip")).rejects.toBe("manifest.json missing");
    expect(await listHuds()).toEqual([]);
  });

  it("lists by name regardless of case and reads tags leniently", async () => {
    await getDb();
    const put = (slug: string, name: string, tags: string) =>
      sql.raw.run("INSERT INTO huds (id, slug, name, tags, installed_at, updated_at) VALUES (?, ?, ?, ?, 1, 1)", [
        slug,
        slug,
        name,
        tags,
      ]);
    put("b", "beta", "oops");
    put("a", "Alpha", '["x", 3, null, "y"]');
    put("c", "Gamma", '{"a":1}');
    expect((await listHuds()).map((h) => [h.name, h.tags])).toEqual([
      ["Alpha", ["x", "y"]],
      ["beta", []],
      ["Gamma", []],
    ]);
  });
});

describe("deleteHud", () => {
  it("asks the program to take the HUD of that id out, and writes no row itself", async () => {
    sql.fake.on("delete_hud", () => null);
    await deleteHud("h1");
    expect(sql.fake.calls.filter((c) => c.cmd === "delete_hud").map((c) => c.args)).toEqual([{ id: "h1" }]);
    expect(sql.fake.calls.map((c) => c.cmd).filter((c) => c.startsWith("plugin:sql|execute"))).toEqual([]);
  });
});
