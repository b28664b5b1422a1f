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
