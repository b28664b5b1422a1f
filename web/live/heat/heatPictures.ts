// The radar pictures and grenade icons shipped with the front end, by name.
const radars = import.meta.glob<string>("../../assets/radars/*.svg", { eager: true, import: "default", query: "?url" });
const icons = import.meta.glob<string>("../../assets/nades/*.svg", { eager: true, import: "default", query: "?url" });

const byName = (files: Record<string, string>) =>
  new Map(Object.entries(files).map(([path, url]) => [path.slice(path.lastIndexOf("/") + 1, -".svg".length), url]));

const radarUrls = byName(radars);
const iconUrls = byName(icons);

/** The radar picture named in a radar entry, or null when none ships. */
export const radarPictureUrl = (picture: string): string | null => radarUrls.get(picture) ?? null;
/** The white silhouette of a grenade kind (smoke, flash, he, molly), or null. */
export const nadeIconUrl = (kind: string): string | null => iconUrls.get(kind) ?? null;
