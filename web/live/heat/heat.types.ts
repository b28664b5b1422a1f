// The sidecar's heat reply, as the heat view reads it. Times are tenths of a second within the
// round; positions are world coordinates (z is the height).

/** Killer, victim, time, killer position, victim position, (unread), headshot. */
export type KillEntry = [string | null, string | null, number, number[] | null, number[] | null, unknown, boolean];
/** Thrower, kind, time, path (x, y, z per point). */
export type NadeEntry = [string, string, number, number[]];

export type HeatRound = {
  n: number;
  live: boolean;
  winner?: number | null;
  sides: Record<string, number>;
  heat: {
    /** Per player: time, x, y, z per sample. */
    pos: Record<string, number[]>;
    kills: KillEntry[];
    nades: NadeEntry[];
  };
};

export type HeatReply = { rounds: HeatRound[] };
