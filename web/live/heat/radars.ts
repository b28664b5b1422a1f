// World coordinates to radar pixels. Each map's radar picture is 1024 × 1024; within a floor a
// world point (x, y) lies at (ox + x·k, oy − y·k). Two-level maps have a second floor from a
// height upward, drawn in the upper part of their picture.

export type RadarFloor = { from: number; ox: number; oy: number; k: number };
/** A radar has one floor at least; the first reaches down without end. */
export type Radar = { picture: string; floors: readonly [RadarFloor, ...RadarFloor[]] };
export type RadarPoint = { x: number; y: number };

export const RADAR_SIZE = 1024;

const one = (picture: string, ox: number, oy: number, k: number): Radar => ({
  picture,
  floors: [{ from: -Infinity, ox, oy, k }],
});

export const RADARS: Readonly<Record<string, Radar>> = {
  ancient: one("ancient", 590.6, 432.8, 0.2),
  anubis: one("anubis", 535.632, 637.548, 0.191571),
  cache: one("cache", 363.636, 590.909, 0.181818),
  dust2: one("dust2", 562.727, 736.136, 0.227273),
  inferno: one("inferno", 425.918, 789.796, 0.204082),
  mirage: one("mirage", 646, 342.6, 0.2),
  overpass: one("overpass", 929.038, 342.5, 0.192308),
  train: one("train", 565.398, 509.055, 0.244973),
  nuke: {
    picture: "nuke",
    floors: [
      { from: -Infinity, ox: 473.286, oy: 650.429, k: 0.142857 },
      { from: -450, ox: 473.286, oy: 150.429, k: 0.142857 },
    ],
  },
  vertigo: {
    picture: "vertigo",
    floors: [
      { from: -Infinity, ox: 776.5, oy: 680.77, k: 0.195 },
      { from: 11700, ox: 776.5, oy: 242.49, k: 0.195 },
    ],
  },
};

/** The radar of a map key ("mirage" or "de_mirage"), or null for a map without one. */
export function radarFor(map: string | null | undefined): Radar | null {
  if (typeof map !== "string") return null;
  const key = map.startsWith("de_") ? map.slice(3) : map;
  return (Object.hasOwn(RADARS, key) ? RADARS[key] : undefined) ?? null;
}

/** The floor a height falls on: the last whose `from` is at most z; a missing z counts as 0. */
export function floorAt(radar: Radar, z?: number | null): RadarFloor {
  const h = typeof z === "number" && !Number.isNaN(z) ? z : 0;
  let floor = radar.floors[0];
  for (const f of radar.floors) if (f.from <= h) floor = f;
  return floor;
}

export function worldToRadar(radar: Radar, x: number, y: number, z?: number | null): RadarPoint {
  const f = floorAt(radar, z);
  return { x: f.ox + x * f.k, y: f.oy - y * f.k };
}
