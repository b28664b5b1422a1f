// The names the game's maps show with, for every screen that names a map.

const MAP_DISPLAY_NAMES: Record<string, string> = {
  ancient: "Ancient",
  anubis: "Anubis",
  cache: "Cache",
  dust2: "Dust II",
  inferno: "Inferno",
  mirage: "Mirage",
  nuke: "Nuke",
  overpass: "Overpass",
  train: "Train",
  vertigo: "Vertigo",
};

/** A map key's display name: the table's, else the key with its first character upper-cased. */
export const mapDisplayName = (map: string): string =>
  (Object.hasOwn(MAP_DISPLAY_NAMES, map) ? MAP_DISPLAY_NAMES[map] : undefined) ??
  map.charAt(0).toUpperCase() + map.slice(1);
