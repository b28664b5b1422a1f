// @vitest-environment node
import { radarFor, RADARS, worldToRadar } from "./radars";
import { present } from "../../test/present";

describe("worldToRadar", () => {
  const nuke = present(RADARS.nuke, "nuke radar"),
    vertigo = present(RADARS.vertigo, "vertigo radar"),
    mirage = present(RADARS.mirage, "mirage radar");
  it.each([
    ["nuke below -450: lower floor", nuke, [0, 0, -500], { x: 473.286, y: 650.429 }],
    ["nuke at -450 exactly: upper floor", nuke, [0, 0, -450], { x: 473.286, y: 150.429 }],
    ["nuke without z: upper floor (z 0)", nuke, [0, 0, undefined], { x: 473.286, y: 150.429 }],
    ["nuke scales by k", nuke, [700, 700, -800], { x: 473.286 + 100, y: 650.429 - 100 }],
    ["vertigo below 11700: lower floor", vertigo, [0, 0, 11699], { x: 776.5, y: 680.77 }],
    ["vertigo from 11700: upper floor", vertigo, [0, 0, 11700], { x: 776.5, y: 242.49 }],
    ["vertigo without z: lower floor", vertigo, [0, 0, undefined], { x: 776.5, y: 680.77 }],
    ["one floor at any height", mirage, [1296, -96, 99999], { x: 646 + 1296 * 0.2, y: 342.6 + 96 * 0.2 }],
  ] as const)("%s", (_n, radar, [x, y, z], want) => {
    const p = worldToRadar(radar, x, y, z);
    expect(p.x).toBeCloseTo(want.x, 3);
    expect(p.y).toBeCloseTo(want.y, 3);
  });
});

describe("radarFor", () => {
  it.each([
    ["mirage", "mirage"],
    ["de_mirage", "mirage"],
    ["de_nuke", "nuke"],
    ["de_de_dust2", null],
    ["cs_office", null],
    ["", null],
    ["constructor", null],
    ["Mirage", null],
  ])("%s → %s", (key, want) => expect(radarFor(key)?.picture ?? null).toBe(want));

  it("every radar has a picture that ships", async () => {
    const { radarPictureUrl, nadeIconUrl } = await import("./heatPictures");
    for (const r of Object.values(RADARS)) expect(radarPictureUrl(r.picture)).toBeTruthy();
    for (const k of ["smoke", "flash", "he", "molly"]) expect(nadeIconUrl(k)).toBeTruthy();
  });
});
