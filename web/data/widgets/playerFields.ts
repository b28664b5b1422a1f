// The player editor's form: where each field starts, and what is handed on when it is saved.
import type { Player, PlayerInput } from "../../core/db/players";

export type PlayerFields = PlayerInput;
export type PlayerPrefill = Partial<PlayerFields>;

const DEFAULTS: PlayerFields = {
  nickname: "",
  realName: "",
  country: "",
  avatar: null,
  steamId: "",
  teamId: null,
  extra: "",
};

/** Each field from the player when it has a value (an empty text counts), else the prefill, else the default. */
export function initialPlayerFields(player: Player | null, prefill?: PlayerPrefill): PlayerFields {
  const out = { ...DEFAULTS } as Record<keyof PlayerFields, unknown>;
  for (const key of Object.keys(DEFAULTS) as (keyof PlayerFields)[]) {
    const own = player?.[key];
    const pre = prefill?.[key];
    out[key] = own !== null && own !== undefined ? own : pre !== null && pre !== undefined ? pre : DEFAULTS[key];
  }
  return out as PlayerFields;
}

/** The fields to store: names and Steam ID trimmed, the notes as typed, no image or team as null. */
export function playerSaveFields(f: PlayerFields): PlayerFields {
  return {
    nickname: f.nickname.trim(),
    realName: f.realName.trim(),
    country: f.country ?? "",
    avatar: f.avatar || null,
    steamId: f.steamId.trim(),
    teamId: f.teamId || null,
    extra: f.extra,
  };
}
