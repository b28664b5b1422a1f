// @vitest-environment node
import { shareRows } from "./tables";

type Row = { id: string; score: number; extra: { vetos: string[] } | null };
const row = (id: string, score = 0, vetos: string[] = []): Row => ({ id, score, extra: { vetos } });

describe("the cache's sharing of table lists", () => {
  it("keeps the list it held when no row changed, a member that is an object compared by value", () => {
    const held = [row("a"), row("b", 1, ["de_nuke"])];
    expect(shareRows(held, [row("a"), row("b", 1, ["de_nuke"])])).toBe(held);
  });

  it.each<[string, Row[], (held: Row[], shared: Row[]) => void]>([
    [
      "a score changed: a new list, the other rows kept",
      [row("a"), row("b", 2, ["de_nuke"])],
      (held, shared) => {
        expect(shared[0]).toBe(held[0]);
        expect(shared[1]).not.toBe(held[1]);
        expect(shared[1]?.score).toBe(2);
      },
    ],
    [
      "a member inside an object changed",
      [row("a"), row("b", 1, ["de_inferno"])],
      (held, shared) => expect(shared[1]).not.toBe(held[1]),
    ],
    [
      "the rows in another order: a new list of the same rows",
      [row("b", 1, ["de_nuke"]), row("a")],
      (held, shared) => {
        expect(shared).not.toBe(held);
        expect(shared).toEqual([held[1], held[0]]);
        expect(shared[0]).toBe(held[1]);
      },
    ],
    [
      "a row gone",
      [row("a")],
      (held, shared) => {
        expect(shared).not.toBe(held);
        expect(shared[0]).toBe(held[0]);
      },
    ],
    [
      "a member more",
      [row("a"), { ...row("b", 1, ["de_nuke"]), note: "x" } as Row],
      (held, shared) => expect(shared[1]).not.toBe(held[1]),
    ],
  ])("%s", (_n, fresh, check) => {
    const held = [row("a"), row("b", 1, ["de_nuke"])];
    const shared = shareRows(held, fresh) as Row[];
    check(held, shared);
  });

  it("a row that changed keeps the members that did not, so what shows only those stays", () => {
    type Trn = { id: string; format: { stages: number[] }; bracket: { winners: string[] } };
    const held: Trn[] = [{ id: "t", format: { stages: [8, 2] }, bracket: { winners: [] } }];
    const [moved] = shareRows(held, [{ id: "t", format: { stages: [8, 2] }, bracket: { winners: ["a"] } }]) as Trn[];
    expect(moved).not.toBe(held[0]);
    expect(moved!.format).toBe(held[0]!.format);
    expect(moved!.bracket).toEqual({ winners: ["a"] });
  });

  it("shares one record as it shares a row; a member that is no plain record counts as changed", () => {
    const held = { status: "running", championId: null, vetos: [{ map: "de_nuke" }] };
    expect(shareRows(held, { status: "running", championId: null, vetos: [{ map: "de_nuke" }] })).toBe(held);
    const other = shareRows(held, { status: "running", championId: "x", vetos: [{ map: "de_nuke" }] }) as typeof held;
    expect(other.vetos).toBe(held.vetos);
    expect(shareRows(undefined, [row("a")])).toEqual([row("a")]);
    const dated = { at: new Date(0) };
    expect(shareRows(dated, { at: new Date(1) })).not.toBe(dated);
  });
});
