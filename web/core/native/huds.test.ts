import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installSqlFake, type SqlFake } from "../../test/sqlFake";
import { setUsageSink } from "../analytics";
import { hudColorsOf, openHudOverlay, readHudColors, readHudConfig, readHudPanel, safeHex } from "./huds";

let sql: SqlFake;

beforeEach(async () => {
  sql = await installSqlFake();
});

afterEach(() => {
  setUsageSink(null);
});

describe("replies read leniently", () => {
  it.each([
    ["not an object", 3, null],
    ["colors not a list", { colors: {} }, null],
    ["three-digit default", { colors: [{ key: "ct", default: "#FFF" }] }, null],
    [
      "version as text",
      { version: "2", colors: [{ key: "ct", default: "#AABBCC" }] },
      { version: 2, colors: [{ key: "ct", default: "#AABBCC" }] },
    ],
    [
      "version 0 and junk entries dropped",
      { version: 0, colors: [{ key: 1, default: "#aabbcc" }, null, { key: "t", default: "#a1b2c3", label: "T" }] },
      { version: 1, colors: [{ key: "t", default: "#a1b2c3", label: "T" }] },
    ],
  ])("colours: %s", (_what, reply, want) => {
    expect(hudColorsOf(reply)).toEqual(want);
  });

  it("a failing colours read gives null; panel and config fall back to empty", async () => {
    sql.fake.on("read_hud_colors", () => {
      throw new Error("no such HUD");
    });
    sql.fake.on("read_hud_panel", () => ({ not: "a list" }));
    sql.fake.on("read_hud_config", () => null);
    expect(await readHudColors("x")).toBeNull();
    expect(await readHudPanel("x")).toEqual([]);
    expect(await readHudConfig("x")).toEqual({});
  });

  it.each([
    ["#112233", "#112233"],
    [" AABBCC ", "#aabbcc"],
    ["#FFF", null],
    ["red;background:url(x)", null],
    [42, null],
  ])("safeHex(%j) = %j", (input, want) => {
    expect(safeHex(input)).toBe(want);
  });
});

describe("usage events", () => {
  it("an overlay that fails to open queues no hud_open; one that opens does", async () => {
    const events: unknown[] = [];
    setUsageSink((name, props) => events.push([name, props]));
    sql.fake.on("open_hud_overlay", (a) => {
      if (a?.slug === "bad") throw new Error("spawn failed");
      return null;
    });
    await expect(openHudOverlay("bad")).rejects.toBe("spawn failed");
    await openHudOverlay("nova");
    expect(events).toEqual([["hud_open", { slug: "nova" }]]);
    expect(sql.fake.calls.filter((c) => c.cmd === "open_hud_overlay").map((c) => c.args)).toEqual([
      { slug: "bad", port: 9940 },
      { slug: "nova", port: 9940 },
    ]);
  });
});
