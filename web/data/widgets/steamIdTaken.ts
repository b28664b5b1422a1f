// A save refused because another record of its kind already has the SteamID: the editors show
// one translated answer for players and coaches alike.

export class SteamIdTaken extends Error {
  /** `holder` names the record that has the SteamID. */
  constructor(readonly holder: string) {
    super(`SteamID already belongs to ${holder}`);
    this.name = "SteamIdTaken";
  }
}

/**
 * Throws SteamIdTaken when `holderOf` finds another record with this SteamID. A record saved
 * with the SteamID it already had is not asked about: imports and older data may share one,
 * and a change of its other fields must still save.
 */
export async function refuseTakenSteamId(
  steamId: string,
  existing: { id: string; steamId: string } | null,
  holderOf: (steamId: string, exceptId: string | null) => Promise<string | null>,
): Promise<void> {
  const id = steamId.trim();
  if (existing && existing.steamId.trim() === id) return;
  const holder = await holderOf(id, existing?.id ?? null);
  if (holder !== null) throw new SteamIdTaken(holder);
}
