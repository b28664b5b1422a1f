// One drawing pass of the heat view: the radar picture, then presence, grenade paths, grenade
// marks, duels, deaths and kills, in displayed pixels over the canvas square.
import { nadeColor, type HeatLayers, type LayerKey } from "./heat.rules";
import { drawPresence } from "./presence";
import { timed } from "./timed";
import { nadeIconUrl, radarPictureUrl } from "./heatPictures";
import { radarFor, RADAR_SIZE } from "./radars";

const pictures = new Map<string, Promise<HTMLImageElement | null>>();

/** A picture loaded once for the life of the page; one that fails to load gives null. */
export function loadPicture(url: string | null): Promise<HTMLImageElement | null> {
  if (!url) return Promise.resolve(null);
  let p = pictures.get(url);
  if (!p) {
    p = new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve(img.naturalWidth > 0 ? img : null);
      img.onerror = () => resolve(null);
      img.src = url;
    });
    pictures.set(url, p);
  }
  return p;
}

/** Landing marks are drawn smoke, molotov, HE, flash, so that flashes lie on top. */
const MARK_ORDER = ["smoke", "molly", "he", "flash"];
const ICON_H = 12.5;

export type DrawOptions = {
  mapName: string;
  layers: ReadonlySet<LayerKey>;
  trajectories: boolean;
};

const rgba = (hex: string, a: number) => {
  const n = parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${a})`;
};

export async function drawHeatMap(canvas: HTMLCanvasElement, d: HeatLayers, o: DrawOptions): Promise<void> {
  const w = canvas.clientWidth;
  if (!w) return;
  const radar = radarFor(o.mapName);
  const kinds = MARK_ORDER;
  const [picture, ...icons] = await Promise.all([
    loadPicture(radar ? radarPictureUrl(radar.picture) : null),
    ...kinds.map((k) => loadPicture(nadeIconUrl(k))),
  ]);
  const iconOf = new Map(kinds.map((k, i) => [k, icons[i]]));
  const dpr = window.devicePixelRatio || 1;
  canvas.width = Math.round(w * dpr);
  canvas.height = Math.round(w * dpr);
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, w, w);
  if (picture) ctx.drawImage(picture, 0, 0, w, w);

  const s = w / RADAR_SIZE;
  const on = (l: LayerKey) => o.layers.has(l);

  if (on("presence")) timed("heat.presence", () => drawPresence(ctx, d.presence, w));

  if (on("nades")) {
    if (o.trajectories) {
      for (const g of d.nades) {
        const f = g.path[0];
        if (!f || g.path.length < 2) continue;
        const c = nadeColor(g.kind);
        ctx.save();
        ctx.setLineDash([4, 4]);
        ctx.strokeStyle = rgba(c, 0.6);
        ctx.lineWidth = 1.3;
        ctx.beginPath();
        g.path.forEach((p, i) => (i === 0 ? ctx.moveTo(p.x * s, p.y * s) : ctx.lineTo(p.x * s, p.y * s)));
        ctx.stroke();
        ctx.restore();
        ctx.beginPath();
        ctx.arc(f.x * s, f.y * s, 2.4, 0, Math.PI * 2);
        ctx.fillStyle = "rgba(12,10,18,.9)";
        ctx.fill();
        ctx.strokeStyle = rgba(c, 0.9);
        ctx.lineWidth = 1.2;
        ctx.stroke();
      }
    }
    for (const kind of MARK_ORDER) {
      const icon = iconOf.get(kind) ?? null;
      const ratio = icon && icon.naturalHeight > 0 ? icon.naturalWidth / icon.naturalHeight : 0;
      const iw = ICON_H * (ratio > 0 && Number.isFinite(ratio) ? ratio : 0.52);
      for (const g of d.nades) {
        const l = g.path.at(-1);
        if (g.kind !== kind || !l) continue;
        const x = l.x * s,
          y = l.y * s;
        ctx.beginPath();
        ctx.arc(x, y, 9.5, 0, Math.PI * 2);
        ctx.fillStyle = "rgba(14,12,20,.88)";
        ctx.fill();
        ctx.strokeStyle = nadeColor(kind);
        ctx.lineWidth = 1.6;
        ctx.stroke();
        if (icon) ctx.drawImage(icon, x - iw / 2, y - ICON_H / 2, iw, ICON_H);
      }
    }
  }

  if (on("duels")) {
    ctx.lineWidth = Math.max(1, 2.2 * s);
    for (const duel of d.duels) {
      const x1 = duel.from.x * s,
        y1 = duel.from.y * s,
        x2 = duel.to.x * s,
        y2 = duel.to.y * s;
      const grad = ctx.createLinearGradient(x1, y1, x2, y2);
      grad.addColorStop(0, "rgba(91,227,143,.95)");
      grad.addColorStop(1, "rgba(255,107,94,.95)");
      ctx.strokeStyle = grad;
      ctx.beginPath();
      ctx.moveTo(x1, y1);
      ctx.lineTo(x2, y2);
      ctx.stroke();
    }
  }

  const u = Math.max(2.5, 7.8 * s);
  if (on("deaths")) {
    ctx.strokeStyle = "#ff6b5e";
    ctx.lineWidth = Math.max(1.5, 2.8 * s);
    for (const p of d.deaths) {
      const x = p.x * s,
        y = p.y * s;
      ctx.beginPath();
      ctx.moveTo(x - u, y - u);
      ctx.lineTo(x + u, y + u);
      ctx.moveTo(x + u, y - u);
      ctx.lineTo(x - u, y + u);
      ctx.stroke();
    }
  }

  if (on("kills")) {
    for (const k of d.kills) {
      const x = k.at.x * s,
        y = k.at.y * s;
      ctx.beginPath();
      ctx.arc(x, y, u, 0, Math.PI * 2);
      ctx.fillStyle = "#5be38f";
      ctx.fill();
      ctx.strokeStyle = "rgba(10,20,14,.9)";
      ctx.lineWidth = Math.max(1, 2 * s);
      ctx.stroke();
      if (k.hs) {
        ctx.beginPath();
        ctx.arc(x, y, 0.38 * u, 0, Math.PI * 2);
        ctx.fillStyle = "#0d1a12";
        ctx.fill();
      }
    }
  }
}
