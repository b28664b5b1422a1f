// @vitest-environment node
import { describe, expect, it } from "vitest";
import { BracketStore, storeOf, type BracketData } from "./store";
import { at } from "../../test/present";

describe("BracketStore ids", () => {
  it("continues after the highest loaded id, gaps and all", async () => {
    const store = new BracketStore();
    store.load({ match: [{ id: 0 }, { id: 1 }, { id: 5 }], round: [] });
    expect(await store.insert("match", { number: 1 })).toBe(6);
    expect(await store.insert("round", { number: 1 })).toBe(0);
  });

  it("overwrites an id given with the record and appends it last", async () => {
    const store = new BracketStore();
    expect(await store.insert("participant", { id: 9, tournament_id: 0, name: "A" })).toBe(0);
    expect(await store.insert("participant", [{ name: "B" }, { id: 3, name: "C" }])).toBe(true);
    expect(JSON.stringify(store.dump().participant)).toBe(
      '[{"tournament_id":0,"name":"A","id":0},{"name":"B","id":1},{"name":"C","id":2}]',
    );
  });

  it("never hands out an id again after a delete", async () => {
    const store = new BracketStore();
    await store.insert("match", [{ a: 1 }, { a: 2 }, { a: 3 }]);
    expect(await store.delete("match", { a: 3 })).toBe(true);
    expect(await store.insert("match", { a: 4 })).toBe(3);
    expect(await store.delete("match")).toBe(true);
    expect(await store.delete("match")).toBe(true);
    expect(await store.delete("match", { a: 1 })).toBe(false);
    expect(await store.insert("match", { a: 5 })).toBe(4);
  });

  it("opens an empty store from null with every table starting at 0", async () => {
    const storage = storeOf(null);
    for (const table of ["participant", "stage", "group", "round", "match", "match_game"] as const) {
      expect(await storage.insert(table, {})).toBe(0);
    }
  });
});

describe("BracketStore lookups", () => {
  const seeded = async () => {
    const store = new BracketStore();
    await store.insert("match", [
      { round_id: 1, status: 2 },
      { round_id: "1", status: 2 },
      { round_id: 1, status: null },
      { status: 0 },
    ]);
    return store;
  };

  it.each([
    [{ round_id: 1 }, [0, 2]],
    [{ round_id: "1" }, [1]],
    [{ status: null }, [2]],
    [{ round_id: null }, []],
    [{ round_id: 1, status: 2 }, [0]],
    [{}, [0, 1, 2, 3]],
  ])("filter %j matches %j", async (filter, ids) => {
    const store = await seeded();
    expect((await store.select("match", filter)).map((r) => r.id)).toEqual(ids);
    expect((await store.selectFirst("match", filter))?.id ?? null).toBe(ids[0] ?? null);
    expect((await store.selectLast("match", filter))?.id ?? null).toBe(ids.at(-1) ?? null);
  });

  it("selects by id, and an unknown id or a text id gives null", async () => {
    const store = await seeded();
    expect((await store.select("match", 2))?.status).toBeNull();
    expect(await store.select("match", 7)).toBeNull();
    expect(await store.select("match", "2")).toBeNull();
  });

  it("gives the stored records themselves, so a change shows without an update", async () => {
    const store = await seeded();
    const found = (await store.select("match", 0))!;
    found.status = 4;
    expect((await store.select("match", { status: 4 })).map((r) => r.id)).toEqual([0]);
    const all = await store.select("match");
    all.pop();
    expect(await store.select("match")).toHaveLength(4);
  });
});

describe("BracketStore updates", () => {
  it("by id keeps the record's id and members the value lacks", async () => {
    const store = new BracketStore();
    await store.insert("match", [
      { a: 1, b: 1 },
      { a: 2, b: 2 },
    ]);
    expect(await store.update("match", 1, { id: 7, b: 9, c: 3 })).toBe(true);
    expect(await store.update("match", 5, { b: 0 })).toBe(false);
    expect(store.dump().match).toEqual([
      { a: 1, b: 1, id: 0 },
      { a: 2, b: 9, id: 1, c: 3 },
    ]);
  });

  it("by filter changes every match and says whether any did", async () => {
    const store = new BracketStore();
    await store.insert("match_game", [{ parent_id: 1 }, { parent_id: 2 }, { parent_id: 1 }]);
    expect(await store.update("match_game", { parent_id: 1 }, { id: 40, status: 5 })).toBe(true);
    expect(await store.update("match_game", { parent_id: 3 }, { status: 5 })).toBe(false);
    expect(store.dump().match_game).toEqual([
      { parent_id: 1, id: 0, status: 5 },
      { parent_id: 2, id: 1 },
      { parent_id: 1, id: 2, status: 5 },
    ]);
  });
});

describe("load, dump and open", () => {
  it("loads only list members and leaves other tables and members out", async () => {
    const store = new BracketStore();
    await store.insert("group", { number: 1 });
    store.load({
      stage: [{ id: 0, custom: { x: 1 } }],
      group: "junk",
      _swissSeed: [{ id: "t", name: "T" }],
    } as unknown as BracketData);
    const dump = store.dump();
    expect(Object.keys(dump)).toEqual(["participant", "stage", "group", "round", "match", "match_game"]);
    expect(dump.stage).toEqual([{ id: 0, custom: { x: 1 } }]);
    expect(dump.group).toEqual([{ number: 1, id: 0 }]);
    expect(dump).not.toHaveProperty("_swissSeed");
  });

  it("opens a deep copy, so nothing done to the store reaches the caller's value", async () => {
    const value: BracketData = { match: [{ id: 0, opponent1: { id: 1, score: undefined } }] };
    const storage = storeOf(value);
    ((await storage.select("match", 0))!.opponent1 as { id: number }).id = 5;
    expect(at(value.match ?? [], 0, "match").opponent1).toEqual({ id: 1, score: undefined });
    expect(storage.dump().match[0]).toEqual({ id: 0, opponent1: { id: 5 } });
    expect(Object.keys(at(storage.dump().match, 0, "dumped match").opponent1 as object)).toEqual(["id"]);
  });

  it("dumps new lists each time", async () => {
    const storage = storeOf(null);
    const first = storage.dump();
    await storage.insert("match", { number: 1 });
    expect(first.match).toEqual([]);
  });
});
