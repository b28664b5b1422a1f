import { describe, expect, it } from "vitest";
import { installFakeMokrel } from "../../test/fake-mokrel";
import { Database } from "./sql";

describe("sql", () => {
  it("loads by URL and sends statements with their values in order, undefined as null", async () => {
    const fake = installFakeMokrel({
      "plugin:sql|load": (a) => a?.db,
      "plugin:sql|execute": () => ({ rowsAffected: 1, lastInsertId: 7 }),
      "plugin:sql|select": () => [{ id: "a", nickname: "s1mple" }],
    });
    const db = await Database.load("sqlite:mokrel.db");
    await expect(db.execute("UPDATE players SET team_id = $1 WHERE id = $2", [undefined, "a"])).resolves.toEqual({
      rowsAffected: 1,
      lastInsertId: 7,
    });
    await expect(db.select("SELECT * FROM players")).resolves.toEqual([{ id: "a", nickname: "s1mple" }]);
    expect(fake.calls.map((c) => c.args)).toEqual([
      { db: "sqlite:mokrel.db" },
      { db: "sqlite:mokrel.db", query: "UPDATE players SET team_id = $1 WHERE id = $2", values: [null, "a"] },
      { db: "sqlite:mokrel.db", query: "SELECT * FROM players", values: [] },
    ]);
  });

  it("sends a batch as one call with every statement's values, undefined as null", async () => {
    const fake = installFakeMokrel({
      "plugin:sql|load": (a) => a?.db,
      "plugin:sql|batch": () => [
        { rowsAffected: 1, lastInsertId: 1 },
        { rowsAffected: 0, lastInsertId: 1 },
      ],
    });
    const db = await Database.load("sqlite:mokrel.db");
    await db.batch([{ query: "INSERT INTO t VALUES ($1)", values: [undefined] }, { query: "DELETE FROM t WHERE 0" }]);
    expect(fake.calls.at(-1)?.args).toEqual({
      db: "sqlite:mokrel.db",
      statements: [
        { query: "INSERT INTO t VALUES ($1)", values: [null] },
        { query: "DELETE FROM t WHERE 0", values: [] },
      ],
    });
  });

  it("rejects with the database's own error text", async () => {
    installFakeMokrel({
      "plugin:sql|load": () => {
        throw new Error("migration 12 was applied to this database but is unknown to this program");
      },
    });
    await expect(Database.load("sqlite:mokrel.db")).rejects.toBe(
      "migration 12 was applied to this database but is unknown to this program",
    );
  });
});
