// What the Studio's elements draw: the match, its teams and players. The Studio screen draws the
// fixed sample; the Studio HUD draws the game state the sidecar relays.
export type Side = "CT" | "T";

export interface ViewPlayer {
  steamId: string;
  name: string;
  side: Side;
  health: number;
  armor: number;
  helmet: boolean;
  money: number;
  kills: number;
  assists: number;
  deaths: number;
  adr: number;
  weapon: string;
  grenades: string[];
  observed: boolean;
}

export interface HudView {
  round: number;
  phase: string;
  clock: string;
  map: string;
  ct: { name: string; score: number };
  t: { name: string; score: number };
  players: ViewPlayer[];
}

const p = (
  steamId: string,
  name: string,
  side: Side,
  health: number,
  armor: number,
  helmet: boolean,
  money: number,
  [kills, assists, deaths]: [number, number, number],
  adr: number,
  weapon: string,
  grenades: string[],
  observed = false,
): ViewPlayer => ({
  steamId,
  name,
  side,
  health,
  armor,
  helmet,
  money,
  kills,
  assists,
  deaths,
  adr,
  weapon,
  grenades,
  observed,
});

export const SAMPLE_VIEW: HudView = {
  round: 17,
  phase: "live",
  clock: "1:12",
  map: "de_mirage",
  ct: { name: "Copper Herons", score: 9 },
  t: { name: "Slate Foxes", score: 7 },
  players: [
    p("1", "qalvo", "T", 100, 100, true, 4200, [24, 4, 12], 92, "AK-47", ["SM", "FL"], true),
    p("2", "dremik", "T", 78, 90, true, 1500, [15, 7, 14], 71, "M4A1-S", ["HE"]),
    p("3", "ostrum", "T", 0, 0, false, 800, [11, 3, 16], 55, "Glock", []),
    p("4", "velko", "T", 45, 50, false, 250, [18, 5, 13], 80, "AWP", ["FL"]),
    p("5", "zanpe", "T", 100, 100, true, 6700, [20, 2, 11], 85, "AK-47", ["SM", "MO"]),
    p("6", "tobrel", "CT", 88, 100, true, 3000, [17, 6, 15], 76, "M4A4", ["SM"]),
    p("7", "mortel", "CT", 100, 100, true, 5200, [22, 4, 12], 90, "M4A1-S", ["HE", "FL"]),
    p("8", "ilsek", "CT", 30, 0, false, 900, [25, 1, 10], 98, "AWP", []),
    p("9", "harnel", "CT", 0, 0, false, 400, [9, 8, 16], 48, "USP-S", []),
    p("10", "kovro", "CT", 62, 100, true, 2100, [14, 9, 13], 69, "M4A4", ["FL", "MO"]),
  ],
};

/** The player marked observed, else the first. */
export function observedPlayer(view: HudView): ViewPlayer | undefined {
  return view.players.find((pl) => pl.observed) ?? view.players[0];
}
