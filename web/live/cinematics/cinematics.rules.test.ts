// @vitest-environment node
import { describe, expect, it } from "vitest";
import { at } from "../../test/present";
import { earlyLine, inRoundLine, nowLine, packRows, spawnCounts, type CineStatus } from "./cinematics.rules";

const base = (over: Partial<CineStatus> = {}): CineStatus => ({
  settings: { enabled: true, inRound: false, early: false, cs2Dir: "/g" },
  map: null,
  active: null,
  next: { name: "" },
  error: null,
  packs: [],
  inRound: { ready: false, shots: [], reason: "off" },
  ...over,
});
const NOW = 1_000_000;

describe("now line", () => {
  it.each([
    {
      name: "active, 2.1 s left → 3 s",
      s: base({ active: { name: "mirage/ct_a", startedAt: NOW - 1000, durMs: 3100 } }),
      want: { key: "now.playing", vars: { name: "mirage/ct_a", s: 3 } },
    },
    {
      name: "active past its end → 0 s",
      s: base({ active: { name: "T base", startedAt: NOW - 9000, durMs: 4000 } }),
      want: { key: "now.playing", vars: { name: "T base", s: 0 } },
    },
    {
      name: "next named",
      s: base({ next: { name: "CT spawn" }, map: "mirage" }),
      want: { key: "now.next", vars: { name: "CT spawn" } },
    },
    { name: "a map without a pack", s: base({ map: "dust2" }), want: { key: "now.noPack", vars: { map: "Dust II" } } },
    { name: "no map", s: base(), want: { key: "now.noMap" } },
  ])("$name", ({ s, want }) => expect(nowLine(s, NOW)).toEqual(want));
});

describe("mode lines", () => {
  it.each([
    { name: "in-round off", s: base(), want: "inRound.desc" },
    {
      name: "in-round shot playing: the part after the slash",
      s: base({
        settings: { enabled: true, inRound: true },
        active: { name: "mirage/window/x", startedAt: 0, durMs: 1 },
      }),
      want: "inRound.playing",
      vars: { name: "window" },
    },
    {
      name: "in-round ready",
      s: base({ settings: { enabled: true, inRound: true }, inRound: { ready: true, shots: [1, 2, 3] } }),
      want: "inRound.ready",
      vars: { n: 3 },
    },
    {
      name: "in-round reason",
      s: base({
        settings: { enabled: true, inRound: true },
        map: "nuke",
        inRound: { ready: false, reason: "no_shots" },
      }),
      want: "inRound.reason.no_shots",
      vars: { map: "Nuke" },
    },
    {
      name: "in-round without reason reads no_map",
      s: base({ settings: { enabled: true, inRound: true }, inRound: { ready: false, reason: null } }),
      want: "inRound.reason.no_map",
      vars: { map: "" },
    },
  ])("$name", ({ s, want, vars }) => {
    const p = inRoundLine(s);
    expect(p.key).toBe(want);
    if (vars) expect(p.vars).toEqual(vars);
  });

  // A reason of plain words names its sentence, the generic one standing by for a reason this
  // screen has no text for; anything else never becomes part of a key.
  it.each([
    { reason: "no_shots", key: "no_shots" },
    { reason: "gpu_busy", key: "gpu_busy" },
    { reason: "ready", key: "ready" },
    { reason: "no_shots.x", key: "unknown" },
    { reason: "common:save", key: "unknown" },
    { reason: "../no_map", key: "unknown" },
    { reason: "No Shots", key: "unknown" },
  ])("a reported reason $reason reads $key, else the generic sentence", ({ reason, key }) => {
    const early = earlyLine(base({ settings: { enabled: true, early: true }, early: { ready: false, reason } }));
    expect(early).toMatchObject({ key: `early.reason.${key}`, otherwise: "early.reason.unknown" });
    const inRound = inRoundLine(
      base({ settings: { enabled: true, inRound: true }, inRound: { ready: false, reason } }),
    );
    expect(inRound).toMatchObject({ key: `inRound.reason.${key}`, otherwise: "inRound.reason.unknown" });
  });

  it.each([
    { name: "off", s: base(), want: "early.desc" },
    {
      name: "a route's shot playing",
      s: base({
        settings: { enabled: true, early: true },
        active: { name: "b2", startedAt: 0, durMs: 1 },
        early: {
          ready: true,
          routes: [
            { name: "A", shots: ["a1"] },
            { name: "B", shots: ["b1", "b2"] },
          ],
          seconds: 6,
        },
      }),
      want: "early.playing",
      vars: { name: "B" },
    },
    {
      name: "ready",
      s: base({
        settings: { enabled: true, early: true },
        early: { ready: true, routes: [{ name: "A", shots: [] }], seconds: 6 },
      }),
      want: "early.ready",
      vars: { n: 1, s: 6 },
    },
    {
      name: "no quiet start",
      s: base({
        settings: { enabled: true, early: true },
        map: "vertigo",
        early: { ready: false, reason: "no_window" },
      }),
      want: "early.reason.no_window",
      vars: { map: "Vertigo" },
    },
  ])("round start: $name", ({ s, want, vars }) => {
    const p = earlyLine(s);
    expect(p.key).toBe(want);
    if (vars) expect(p.vars).toEqual(vars);
  });
});

describe("pack rows", () => {
  const entry = (map: string, version: string, spawns: string[] = []) => ({ map, version, spawns });
  it.each([
    {
      name: "same version: Installed",
      cat: [entry("mirage", "3")],
      packs: [{ map: "mirage", version: "3", manual: false }],
      want: "installed",
    },
    {
      name: "other version: Update",
      cat: [entry("mirage", "3")],
      packs: [{ map: "mirage", version: "2", manual: false }],
      want: "update",
    },
    {
      name: "installed without a version: Update",
      cat: [entry("mirage", "3")],
      packs: [{ map: "mirage", manual: false }],
      want: "update",
    },
    {
      name: "by hand, also in the catalogue: Update",
      cat: [entry("mirage", "3")],
      packs: [{ map: "mirage", version: "3", manual: true }],
      want: "update",
    },
    {
      name: "by hand, not in the catalogue: Installed",
      cat: [],
      packs: [{ map: "mirage", manual: true }],
      want: "installed",
    },
    {
      name: "from the catalogue, since removed from it: Installed",
      cat: [],
      packs: [{ map: "mirage", version: "1", manual: false }],
      want: "installed",
    },
    { name: "not installed: Install", cat: [entry("mirage", "3")], packs: [], want: "install" },
  ])("$name", ({ cat, packs, want }) => {
    expect(packRows(cat, base({ packs })).map((r) => r.control)).toEqual([want]);
  });

  it("lists every map once in code order, the last installed pack counting, the current map marked", () => {
    const rows = packRows(
      [entry("nuke", "1"), entry("Zeta", "1"), entry("ancient", "2", ["CT1", "T1"])],
      base({
        map: "nuke",
        packs: [
          { map: "mirage", version: "1" },
          { map: "nuke", version: "0" },
          { map: "nuke", version: "1", spawns: ["CT a", "CT b", "T a", "ct c"] },
        ],
      }),
    );
    expect(rows.map((r) => r.map)).toEqual(["Zeta", "ancient", "mirage", "nuke"]);
    const nuke = at(rows, 3, "row");
    expect([nuke.current, nuke.control, nuke.ct, nuke.t]).toEqual([true, "installed", 2, 2]);
    const ancient = at(rows, 1, "row");
    expect([ancient.ct, ancient.t]).toEqual([1, 1]);
  });

  it("counts CT spawns by their first two letters", () => {
    expect(spawnCounts(["CT1", "CT2", "T1", "T2"])).toEqual({ ct: 2, t: 2 });
    expect(spawnCounts(undefined)).toEqual({ ct: 0, t: 0 });
  });
});
