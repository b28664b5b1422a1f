// @vitest-environment node
import { GRID, HEAT_RAMP, presenceGrid, presencePixels } from "./presence";
import { present } from "../../test/present";

const cell = (g: Float32Array, x: number, y: number) => present(g[y * GRID + x], `cell ${x},${y}`);
const total = (g: Float32Array) => g.reduce((s, v) => s + v, 0);

describe("presence grid", () => {
  // Three box blurs of radius 3 in a row spread one unit over 19 cells along each axis; 37 of the
  // 343 ways of adding three steps of −3…3 land back on the centre.
  const one = presenceGrid([512, 512]);

  it("one point far from the edges keeps its mass and peaks at its cell", () => {
    expect(total(one)).toBeCloseTo(1, 5);
    expect(cell(one, 128, 128)).toBeCloseTo((37 / 343) ** 2, 7);
    expect(cell(one, 128 + 10, 128)).toBe(0);
    expect(cell(one, 128 + 10, 128 + 10)).toBe(0);
    expect(cell(one, 128 + 9, 128 + 9)).toBeGreaterThan(0);
    expect(cell(one, 127, 128)).toBeCloseTo(cell(one, 129, 128), 7);
    expect(cell(one, 128, 127)).toBeCloseTo(cell(one, 127, 128), 7);
  });

  it.each([
    ["x 1021.9 rounds into column 255", [1021.9, 512], true],
    ["x 1022 rounds to column 256: dropped", [1022, 512], false],
    ["x −2 rounds to column −0.5 → 0: kept", [-2, 512], true],
    ["x −2.1 rounds to column −1: dropped", [-2.1, 512], false],
    ["y beyond the picture: dropped", [512, 2000], false],
  ])("%s", (_n, p, kept) => expect(total(presenceGrid(p)) > 0).toBe(kept));

  it("a point at the edge loses what the blur spreads past it", () => {
    const edge = presenceGrid([0, 512]);
    expect(total(edge)).toBeGreaterThan(0.3);
    expect(total(edge)).toBeLessThan(0.9);
  });

  it("colours the peak with the ramp's last entry, nothing where the density is under 5 %", () => {
    const px = presencePixels(presenceGrid([512, 512, 512, 512, 600, 600]))!;
    const at = (x: number, y: number) => [...px.slice((y * GRID + x) * 4, (y * GRID + x) * 4 + 4)];
    expect(at(128, 128)).toEqual([255, 245, 200, 255]);
    expect(at(0, 0)[3]).toBe(0);
    expect(at(150, 150)[3]).toBeGreaterThan(0);
    expect(presencePixels(presenceGrid([]))).toBeNull();
  });

  it("the ramp runs from transparent violet to opaque cream through its stops", () => {
    expect(HEAT_RAMP).toHaveLength(256);
    expect(HEAT_RAMP[0]).toEqual([80, 20, 140, 0]);
    expect(HEAT_RAMP[255]).toEqual([255, 245, 200, 255]);
    expect(present(HEAT_RAMP[Math.round(0.45 * 255)], "ramp entry")[3]).toBeGreaterThan(195);
  });
});
