// The Studio HUD's view of one game-state post, as the sidecar relays it.
import type { HudView, Side, ViewPlayer } from "./view";

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Obj) : {});
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const text = (v: unknown, d = ""): string => (typeof v === "string" ? v : d);

const GRENADES: Record<string, string> = {
  weapon_smokegrenade: "SM",
  weapon_flashbang: "FL",
  weapon_hegrenade: "HE",
  weapon_molotov: "MO",
  weapon_incgrenade: "MO",
  weapon_decoy: "DE",
};

/** Weapon names as players say them: "weapon_ak47" is "AK47". */
function weaponLabel(name: string): string {
  return name
    .replace(/^weapon_/, "")
    .replace(/_/g, "-")
    .toUpperCase();
}

function playerOf(steamId: string, raw: Obj, observedId: string): ViewPlayer {
  const state = obj(raw.state);
  const stats = obj(raw.match_stats);
  const weapons = Object.values(obj(raw.weapons)).map(obj);
  const active =
    weapons.find((w) => w.state === "active") ?? weapons.find((w) => w.type !== "Knife" && w.type !== "Grenade");
  const grenades: string[] = [];
  for (const w of weapons) {
    const g = GRENADES[text(w.name)];
    if (g) for (let i = 0; i < Math.max(1, num(w.ammo_reserve)); i++) grenades.push(g);
  }
  return {
    steamId,
    name: text(raw.name, steamId),
    side: raw.team === "CT" ? "CT" : "T",
    health: num(state.health),
    armor: num(state.armor),
    helmet: state.helmet === true,
    money: num(state.money),
    kills: num(stats.kills),
    assists: num(stats.assists),
    deaths: num(stats.deaths),
    adr: Math.round(num(state.adr ?? stats.adr)),
    weapon: active ? weaponLabel(text(active.name)) : "",
    grenades,
    observed: steamId === observedId,
  };
}

/** "m:ss" of a count of seconds left. */
export function clockText(seconds: number): string {
  const s = Math.max(0, Math.ceil(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** The view of a game-state post; members the post lacks read as empty. */
export function gsiView(post: unknown): HudView {
  const raw = obj(post);
  const map = obj(raw.map);
  const ct = obj(map.team_ct);
  const t = obj(map.team_t);
  const observed = obj(raw.player);
  const observedId = text(observed.steamid);
  const all = obj(raw.allplayers);
  const entries: [string, Obj][] =
    Object.keys(all).length > 0
      ? Object.entries(all).map(([id, p]) => [id, obj(p)])
      : observedId
        ? [[observedId, observed]]
        : [];
  const players = entries.map(([id, p]) => playerOf(id, p, observedId));
  const sideOrder = (s: Side) => (s === "T" ? 0 : 1);
  players.sort((a, b) => sideOrder(a.side) - sideOrder(b.side));
  const countdown = obj(raw.phase_countdowns);
  return {
    round: num(map.round) + 1,
    phase: text(obj(raw.round).phase, text(map.phase)),
    clock: countdown.phase_ends_in !== undefined ? clockText(Number(countdown.phase_ends_in)) : "",
    map: text(map.name),
    ct: { name: text(ct.name, "CT"), score: num(ct.score) },
    t: { name: text(t.name, "T"), score: num(t.score) },
    players,
  };
}
