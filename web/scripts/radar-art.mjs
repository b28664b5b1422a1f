// Writes our own radar pictures (web/assets/radars/<map>.svg): each map's layout as rooms and
// halls in light outlines on dark ground, bomb sites and spawns marked, 1024 × 1024 in radar
// pixels, so that the heat view's world-to-radar table lands the game's positions on them. The
// two-level maps hold their upper level in the top part of the picture and the lower level below.
// Usage: node web/scripts/radar-art.mjs
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const OUT = join(dirname(fileURLToPath(import.meta.url)), "..", "assets", "radars");

// rooms: [x, y, w, h]; halls: [width, x0, y0, x1, y1, …]; sites and spawns: [label, x, y].
const MAPS = {
  mirage: {
    rooms: [
      [850, 300, 130, 130],
      [690, 740, 90, 80],
      [520, 700, 120, 120],
      [260, 660, 110, 100],
      [370, 555, 80, 70],
      [500, 430, 150, 90],
      [160, 200, 140, 120],
      [360, 170, 110, 70],
      [700, 600, 70, 90],
    ],
    halls: [
      [34, 880, 420, 760, 560, 735, 650, 735, 760],
      [30, 850, 360, 650, 470],
      [26, 560, 520, 450, 600, 360, 660],
      [28, 640, 740, 640, 770, 690, 780],
      [26, 310, 660, 280, 430, 230, 320],
      [26, 470, 200, 300, 240],
      [26, 910, 300, 800, 220, 560, 190, 470, 200],
      [22, 500, 470, 330, 330, 290, 290],
    ],
    sites: [
      ["A", 580, 760],
      ["B", 228, 258],
    ],
    spawns: [
      ["T", 915, 365],
      ["CT", 315, 712],
    ],
  },
  dust2: {
    rooms: [
      [780, 110, 130, 120],
      [160, 90, 150, 130],
      [370, 850, 140, 120],
      [560, 170, 110, 90],
      [420, 560, 80, 120],
      [650, 560, 110, 90],
      [160, 330, 90, 110],
    ],
    halls: [
      [36, 440, 860, 440, 700, 460, 560, 470, 330, 560, 220],
      [34, 500, 900, 660, 820, 700, 620, 820, 480, 850, 230],
      [30, 380, 880, 230, 800, 200, 440, 220, 220],
      [26, 600, 220, 780, 170],
      [26, 310, 160, 560, 200],
      [24, 470, 420, 600, 280],
    ],
    sites: [
      ["A", 845, 168],
      ["B", 222, 150],
    ],
    spawns: [
      ["T", 440, 915],
      ["CT", 615, 215],
    ],
  },
  inferno: {
    rooms: [
      [90, 700, 160, 150],
      [720, 640, 150, 150],
      [420, 150, 170, 150],
      [820, 360, 120, 130],
      [560, 520, 120, 100],
      [380, 460, 100, 90],
    ],
    halls: [
      [34, 240, 770, 420, 740, 560, 690, 720, 700],
      [30, 250, 720, 430, 600, 450, 420, 480, 300],
      [28, 640, 520, 700, 420, 840, 420],
      [28, 590, 300, 760, 330, 860, 380],
      [26, 800, 640, 880, 480],
      [24, 480, 500, 600, 560],
    ],
    sites: [
      ["A", 800, 700],
      ["B", 505, 222],
    ],
    spawns: [
      ["T", 165, 775],
      ["CT", 880, 420],
    ],
  },
  ancient: {
    rooms: [
      [400, 840, 180, 120],
      [400, 60, 200, 120],
      [170, 230, 180, 160],
      [720, 380, 170, 160],
      [440, 420, 130, 150],
      [250, 560, 110, 100],
    ],
    halls: [
      [36, 490, 860, 500, 580, 500, 180],
      [30, 450, 880, 300, 660, 260, 390],
      [30, 560, 880, 760, 700, 800, 540],
      [28, 350, 300, 420, 200],
      [28, 720, 450, 600, 250, 580, 150],
      [24, 360, 320, 440, 470],
      [24, 570, 480, 720, 460],
    ],
    sites: [
      ["A", 258, 310],
      ["B", 806, 458],
    ],
    spawns: [
      ["T", 490, 900],
      ["CT", 500, 120],
    ],
  },
  anubis: {
    rooms: [
      [440, 880, 170, 110],
      [420, 60, 180, 110],
      [680, 140, 180, 160],
      [150, 300, 180, 160],
      [460, 420, 120, 130],
      [700, 560, 110, 110],
    ],
    halls: [
      [36, 520, 900, 510, 560, 510, 170],
      [30, 470, 900, 240, 700, 240, 460],
      [30, 580, 900, 760, 720, 770, 300],
      [28, 600, 110, 700, 200],
      [28, 420, 110, 300, 320],
      [24, 330, 400, 470, 470],
      [22, 580, 480, 700, 600],
    ],
    sites: [
      ["A", 770, 220],
      ["B", 240, 380],
    ],
    spawns: [
      ["T", 525, 935],
      ["CT", 510, 115],
    ],
  },
  cache: {
    rooms: [
      [830, 420, 130, 150],
      [100, 400, 120, 140],
      [330, 90, 190, 150],
      [340, 730, 190, 150],
      [440, 430, 120, 140],
      [640, 250, 100, 90],
    ],
    halls: [
      [36, 840, 500, 560, 500, 220, 480],
      [30, 870, 430, 700, 300, 520, 170],
      [30, 870, 560, 700, 760, 530, 800],
      [28, 220, 430, 330, 200],
      [28, 220, 520, 340, 780],
      [24, 500, 430, 420, 240],
      [24, 500, 570, 440, 730],
    ],
    sites: [
      ["A", 425, 165],
      ["B", 435, 805],
    ],
    spawns: [
      ["T", 895, 495],
      ["CT", 160, 470],
    ],
  },
  overpass: {
    rooms: [
      [260, 840, 170, 130],
      [420, 110, 170, 140],
      [360, 340, 170, 150],
      [640, 480, 130, 160],
      [700, 190, 130, 120],
      [150, 530, 120, 120],
    ],
    halls: [
      [34, 340, 850, 300, 700, 210, 590, 260, 400, 420, 180],
      [32, 420, 900, 640, 800, 700, 640, 700, 460],
      [28, 640, 500, 520, 420],
      [28, 700, 480, 770, 300],
      [26, 590, 180, 700, 240],
      [24, 270, 590, 360, 470],
    ],
    sites: [
      ["A", 505, 180],
      ["B", 445, 412],
    ],
    spawns: [
      ["T", 345, 905],
      ["CT", 765, 250],
    ],
  },
  train: {
    rooms: [
      [70, 160, 150, 170],
      [820, 560, 150, 170],
      [450, 420, 190, 140],
      [400, 760, 220, 120],
      [620, 200, 140, 110],
    ],
    halls: [
      [34, 200, 250, 460, 300, 560, 430],
      [30, 220, 300, 320, 560, 430, 780],
      [30, 880, 580, 700, 500, 630, 480],
      [28, 880, 700, 720, 820, 610, 820],
      [26, 200, 200, 450, 180, 630, 250],
      [26, 760, 260, 880, 560],
      [22, 520, 560, 510, 760],
    ],
    sites: [
      ["A", 545, 490],
      ["B", 510, 820],
    ],
    spawns: [
      ["T", 145, 245],
      ["CT", 895, 645],
    ],
  },
  // Upper level from the top of the picture to about 500, lower level below it.
  nuke: {
    rooms: [
      [130, 250, 160, 130],
      [780, 140, 140, 120],
      [470, 170, 180, 150],
      [330, 60, 120, 80],
      [660, 330, 90, 80],
      [470, 640, 200, 150],
      [330, 840, 150, 90],
      [700, 720, 110, 90],
    ],
    halls: [
      [34, 290, 310, 470, 260],
      [30, 650, 230, 780, 200],
      [28, 390, 140, 480, 190],
      [26, 230, 250, 300, 110, 340, 100],
      [26, 700, 330, 760, 250],
      [30, 480, 790, 410, 860],
      [28, 670, 700, 720, 760],
      [24, 560, 640, 560, 560, 600, 470],
    ],
    sites: [
      ["A", 560, 245],
      ["B", 570, 712],
    ],
    spawns: [
      ["T", 205, 315],
      ["CT", 850, 200],
    ],
    divider: 500,
  },
  // Upper level (both sites) in the top part, lower level below about 460.
  vertigo: {
    rooms: [
      [640, 80, 170, 150],
      [250, 90, 170, 140],
      [470, 300, 120, 120],
      [420, 40, 110, 70],
      [780, 280, 120, 110],
      [450, 560, 160, 130],
      [640, 760, 140, 110],
      [280, 780, 130, 110],
    ],
    halls: [
      [32, 520, 340, 700, 220],
      [30, 480, 340, 370, 220],
      [28, 420, 140, 640, 140],
      [26, 800, 220, 840, 300],
      [30, 560, 690, 700, 790],
      [28, 480, 690, 360, 800],
      [24, 530, 560, 530, 480],
    ],
    sites: [
      ["A", 725, 152],
      ["B", 335, 160],
    ],
    spawns: [
      ["T", 530, 360],
      ["CT", 475, 72],
    ],
    divider: 460,
  },
};

const INK = "#1b1826";
const LINE = "#d9d3ea";

function svg(m) {
  const rect = ([x, y, w, h], extra) => `<rect x="${x}" y="${y}" width="${w}" height="${h}" rx="10" ${extra}/>`;
  const hall = ([w, ...p], stroke, width) => {
    const pts = [];
    for (let i = 0; i + 1 < p.length; i += 2) pts.push(`${p[i]},${p[i + 1]}`);
    return `<polyline points="${pts.join(" ")}" stroke="${stroke}" stroke-width="${w + width}"/>`;
  };
  const out = [
    '<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024" viewBox="0 0 1024 1024">',
    `<g fill="none" stroke-linejoin="round" stroke-linecap="round">`,
    `<g stroke-opacity="0.6">${m.rooms.map((r) => rect(r, `fill="${LINE}" fill-opacity="0.6" stroke="${LINE}" stroke-width="5"`)).join("")}${m.halls.map((h) => hall(h, LINE, 5)).join("")}</g>`,
    `${m.halls.map((h) => hall(h, INK, 0)).join("")}${m.rooms.map((r) => rect(r, `fill="${INK}"`)).join("")}`,
    "</g>",
  ];
  if (m.divider) {
    out.push(
      `<line x1="40" y1="${m.divider}" x2="984" y2="${m.divider}" stroke="${LINE}" stroke-opacity="0.22" stroke-width="2" stroke-dasharray="10 12"/>`,
    );
  }
  for (const [l, x, y] of m.sites) {
    out.push(
      `<circle cx="${x}" cy="${y}" r="40" fill="#ff7a5c" fill-opacity="0.12" stroke="#ff8a6a" stroke-opacity="0.7" stroke-width="2.5" stroke-dasharray="7 6"/>`,
      `<text x="${x}" y="${y + 15}" text-anchor="middle" font-family="sans-serif" font-weight="700" font-size="42" fill="#ffb09a" fill-opacity="0.85">${l}</text>`,
    );
  }
  for (const [l, x, y] of m.spawns) {
    out.push(
      `<text x="${x}" y="${y + 8}" text-anchor="middle" font-family="sans-serif" font-weight="700" font-size="24" letter-spacing="2" fill="${l === "T" ? "#e7c48d" : "#8dbbe7"}" fill-opacity="0.8">${l}</text>`,
    );
  }
  out.push("</svg>");
  return `${out.join("\n")}\n`;
}

mkdirSync(OUT, { recursive: true });
for (const [name, m] of Object.entries(MAPS)) writeFileSync(join(OUT, `${name}.svg`), svg(m));
console.log(`wrote ${Object.keys(MAPS).length} radar pictures to ${OUT}`);
