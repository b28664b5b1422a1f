// The wide in-game pictures of the maps, shipped with the front end, by map key.
import { mapKey, pictureKey } from "./dashboard.rules";

const files = import.meta.glob<string>("../../assets/maps/*.{png,jpg,jpeg,webp}", {
  eager: true,
  import: "default",
  query: "?url",
});

const byKey = new Map<string, string>();
for (const [path, url] of Object.entries(files)) byKey.set(pictureKey(path.slice(path.lastIndexOf("/") + 1)), url);

/** The picture of a veto's map, or null when none ships. */
export const mapPicture = (map: string): string | null => byKey.get(mapKey(map)) ?? null;
