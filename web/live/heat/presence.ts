// The presence density: points binned on a fixed 256 × 256 grid, blurred, and coloured along a
// ramp into one small picture that the canvas scales up.

export const GRID = 256;
const CELLS = GRID * GRID;
const BLUR_R = 3;
const BLUR_PASSES = 3;

export type Rgba = [number, number, number, number];

const STOPS: [number, Rgba][] = [
  [0, [80, 20, 140, 0]],
  [0.15, [110, 40, 200, 0.55]],
  [0.45, [230, 70, 110, 0.8]],
  [0.75, [255, 160, 40, 0.92]],
  [1, [255, 245, 200, 1]],
];

/** 256 colours sampled evenly along the ramp's gradient; channels and alpha 0 to 255. */
function buildRamp(): Rgba[] {
  const out: Rgba[] = [];
  for (let i = 0; i < 256; i++) {
    const t = i / 255;
    // j stays below the last stop, so j and j + 1 are both stops.
    let j = 0;
    while (j < STOPS.length - 2 && t > STOPS[j + 1]![0]) j++;
    const [t0, c0] = STOPS[j]!,
      [t1, c1] = STOPS[j + 1]!;
    const f = t1 === t0 ? 0 : Math.min(1, Math.max(0, (t - t0) / (t1 - t0)));
    const mix = (a: number, b: number) => a + (b - a) * f;
    out.push([
      Math.round(mix(c0[0], c1[0])),
      Math.round(mix(c0[1], c1[1])),
      Math.round(mix(c0[2], c1[2])),
      Math.round(mix(c0[3], c1[3]) * 255),
    ]);
  }
  return out;
}

export const HEAT_RAMP: readonly Rgba[] = buildRamp();

/**
 * One box-blur pass of radius 3 along rows (step 1) or columns (step 256): each cell the sum of
 * the cells within three that exist, divided by 7. Summed afresh per cell (seven additions), so
 * empty cells stay exactly 0 rather than keeping a running sum's rounding. Every index is a
 * cell of the grid (line and i below GRID, j clamped into it).
 */
function blurPass(src: Float32Array, dst: Float32Array, step: number): void {
  const other = step === 1 ? GRID : 1;
  for (let line = 0; line < GRID; line++) {
    const base = line * other;
    for (let i = 0; i < GRID; i++) {
      let sum = 0;
      const lo = Math.max(0, i - BLUR_R),
        hi = Math.min(GRID - 1, i + BLUR_R);
      for (let j = lo; j <= hi; j++) sum += src[base + j * step]!;
      dst[base + i * step] = sum / (2 * BLUR_R + 1);
    }
  }
}

/** The blurred grid of presence points (radar pixels, x and y one after the other). */
export function presenceGrid(points: ArrayLike<number>): Float32Array {
  const grid = new Float32Array(CELLS);
  // Points come in pairs; the loop stops before a lone x.
  for (let i = 0; i + 1 < points.length; i += 2) {
    const cx = Math.round(points[i]! * 0.25),
      cy = Math.round(points[i + 1]! * 0.25);
    if (cx >= 0 && cx < GRID && cy >= 0 && cy < GRID) grid[cy * GRID + cx]! += 1;
  }
  const tmp = new Float32Array(CELLS);
  for (let p = 0; p < BLUR_PASSES; p++) {
    blurPass(grid, tmp, 1);
    blurPass(tmp, grid, GRID);
  }
  return grid;
}

/** The grid coloured along the ramp, as RGBA bytes; null when the grid is empty. */
export function presencePixels(grid: Float32Array): Uint8ClampedArray | null {
  let top = 0;
  for (const v of grid) if (v > top) top = v;
  if (top <= 0) return null;
  const px = new Uint8ClampedArray(grid.length * 4);
  for (let i = 0; i < grid.length; i++) {
    const m = Math.pow(grid[i]! / top, 0.6);
    // m is within 0 and 1, so the index is one of the ramp's 256 colours.
    const c = HEAT_RAMP[Math.min(255, Math.round(m * 255))]!;
    const o = i * 4;
    px[o] = c[0];
    px[o + 1] = c[1];
    px[o + 2] = c[2];
    px[o + 3] = m < 0.05 ? 0 : c[3] * Math.min(1, m * 2.2);
  }
  return px;
}

let scratch: HTMLCanvasElement | null = null;

/** Draws the presence density of the points over a square of `size` displayed pixels. */
export function drawPresence(ctx: CanvasRenderingContext2D, points: ArrayLike<number>, size: number): void {
  const px = presencePixels(presenceGrid(points));
  if (!px) return;
  scratch ??= document.createElement("canvas");
  scratch.width = GRID;
  scratch.height = GRID;
  const sctx = scratch.getContext("2d");
  if (!sctx) return;
  sctx.putImageData(new ImageData(px as Uint8ClampedArray<ArrayBuffer>, GRID, GRID), 0, 0);
  ctx.save();
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "high";
  ctx.globalAlpha = 0.85;
  ctx.drawImage(scratch, 0, 0, size, size);
  ctx.restore();
}
