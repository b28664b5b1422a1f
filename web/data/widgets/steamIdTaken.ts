// A save refused because another record of its kind already has the SteamID: the editors show
// one translated answer for players and coaches alike.

export class SteamIdTaken extends Error {
  /** `holder` names the record that has the SteamID. */
  constructor(readonly holder: string) {
    super(`SteamID already belongs to ${holder}`);
    this.name = "SteamIdTaken";
  }
}

/** Throws SteamIdTaken when `holderOf` finds another record with this SteamID. */
export async function refuseTakenSteamId(
  steamId: string,
  exceptId: string | null,
  holderOf: (steamId: string, exceptId: string | null) => Promise<string | null>,
): Promise<void> {
  const holder = await holderOf(steamId.trim(), exceptId);
  if (holder !== null) throw new SteamIdTaken(holder);
}
