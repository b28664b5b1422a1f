// Table module of `coaches` (coaches have no update time).
import { getDb, newId } from "./db";
import { deleteRow, insertRow, selectRecords, type Field } from "./rows";

export interface Coach {
  id: string;
  name: string;
  /** Required and unique among coaches. */
  steamId: string;
  createdAt: number;
}

export const COACH_FIELDS: readonly Field<Coach>[] = [
  { key: "id", column: "id" },
  { key: "name", column: "name" },
  { key: "steamId", column: "steam_id" },
  { key: "createdAt", column: "created_at" },
];

export function listCoaches(): Promise<Coach[]> {
  return selectRecords(COACH_FIELDS, "SELECT * FROM coaches ORDER BY name COLLATE NOCASE");
}

/** The name (else the Steam id) of another coach (not `exceptId`) with this Steam id, or null. */
export async function coachWithSteamId(steamId: string, exceptId: string | null): Promise<string | null> {
  if (!steamId) return null;
  const db = await getDb();
  const rows = await db.select<{ name: string }[]>(
    "SELECT name FROM coaches WHERE steam_id = $1 AND id <> $2 LIMIT 1",
    [steamId, exceptId ?? ""],
  );
  const row = rows[0];
  return row ? row.name || steamId : null;
}

/** Rejects with the database's error when another coach has this Steam id. */
export async function createCoach(input: { name: string; steamId: string }): Promise<Coach> {
  const c = { ...input, id: newId(), createdAt: Date.now() };
  await insertRow("coaches", COACH_FIELDS, c);
  return c;
}

export async function updateCoach(id: string, c: { name: string; steamId: string }): Promise<void> {
  const db = await getDb();
  await db.execute("UPDATE coaches SET name = $1, steam_id = $2 WHERE id = $3", [
    c.name ?? null,
    c.steamId ?? null,
    id,
  ]);
}

export function deleteCoach(id: string): Promise<void> {
  return deleteRow("coaches", id);
}
