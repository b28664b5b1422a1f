// Installed HUDs: the `huds` table, which the program writes with the native install and removal
// of their files, and the sidecar's HUD addresses.
import { deleteInstalledHud, installHud, installHudBytes, type InstalledHud } from "../native/huds";
import { sidecarFetch, sidecarPort, sidecarUrl } from "../sidecar";
import { jsonText, parseJson, selectRecords, type Field } from "./rows";

export interface Hud {
  id: string;
  slug: string;
  name: string;
  version: string;
  author: string;
  description: string;
  /** As the manifest gives it, unchecked: only `safeHex` output may reach CSS. */
  primaryColor: string;
  entry: string;
  tags: string[];
  size: number;
  installedAt: number;
  /** Time of the last install; also the cache key of the HUD's images. */
  updatedAt: number;
}

/** The list of texts a `tags` column holds; anything unparsable or not a list reads as none. */
export function readTags(v: unknown): string[] {
  const parsed = Array.isArray(v) ? v : parseJson(v);
  return Array.isArray(parsed) ? parsed.filter((t): t is string => typeof t === "string") : [];
}

export const HUD_FIELDS: readonly Field<Hud>[] = [
  { key: "id", column: "id" },
  { key: "slug", column: "slug" },
  { key: "name", column: "name" },
  { key: "version", column: "version" },
  { key: "author", column: "author" },
  { key: "description", column: "description" },
  { key: "primaryColor", column: "primary_color" },
  { key: "entry", column: "entry" },
  { key: "tags", column: "tags", toDb: jsonText("[]") },
  { key: "size", column: "size" },
  { key: "installedAt", column: "installed_at" },
  { key: "updatedAt", column: "updated_at" },
];

const fromRow = (h: Hud): Hud => ({ ...h, tags: readTags(h.tags) });

export function listHuds(): Promise<Hud[]> {
  return selectRecords(HUD_FIELDS, "SELECT * FROM huds ORDER BY name COLLATE NOCASE", [], fromRow);
}

// An import lists the HUD itself, in the same native call that installed it, and answers the
// installed HUD with its row's id and times: nothing is left for the page to record.
export async function importHud(zipPath: string): Promise<Hud> {
  return listedHud(await installHud(zipPath));
}

/** `bytes` may be a file as dropped: the bridge reads and sends it a piece at a time. */
export async function importHudBytes(bytes: Uint8Array | Blob): Promise<Hud> {
  return listedHud(await installHudBytes(bytes));
}

export const listedHud = (h: InstalledHud): Hud => ({
  id: h.id,
  slug: h.slug,
  name: h.name,
  version: h.version,
  author: h.author,
  description: h.description,
  primaryColor: h.primary_color,
  entry: h.entry,
  tags: readTags(h.tags),
  size: h.size,
  installedAt: h.installed_at,
  updatedAt: h.updated_at,
});

/**
 * Removes a HUD from the library: the program takes its row out and removes its files; files
 * that cannot be removed are logged there and the row goes all the same.
 */
export const deleteHud = (id: string): Promise<void> => deleteInstalledHud(id);

export function hudUrl(slug: string, port = sidecarPort()): string {
  return sidecarUrl(`/hud/${slug}/`, port);
}

/** Posts the message a keybind press posts; the reply's status is not looked at. */
export async function triggerHudAction(
  slug: string,
  name: string,
  value: unknown,
  port = sidecarPort(),
): Promise<void> {
  await sidecarFetch(sidecarUrl(`/api/hud/${encodeURIComponent(slug)}/action`, port), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ name, value }),
  });
}
