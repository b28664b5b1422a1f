// Backup export and import over the table modules and the bundle commands.
import { getDb } from "../../data/db/db";
import { listMatches } from "../../data/db/matches";
import { listPlayers } from "../../data/db/players";
import { listTeams } from "../../data/db/teams";
import { invoke } from "../platform/bridge";
import { buildEnvelope, importStatements, mediaList, parseBackup, type BackupKind } from "./backup.rules";

export const exportBundle = (path: string, json: string, media: string[]) =>
  invoke<void>("export_bundle", { path, json, media });
export const importBundle = (path: string) => invoke<string>("import_bundle", { path });

/** Writes the selected kinds and their images into a bundle at `path`. */
export async function exportBackup(path: string, kinds: ReadonlySet<BackupKind>, now = Date.now()): Promise<void> {
  const none = async () => [];
  const [players, teams, matches] = await Promise.all([
    kinds.has("players") ? listPlayers() : none(),
    kinds.has("teams") ? listTeams() : none(),
    kinds.has("matches") ? listMatches() : none(),
  ]);
  const env = buildEnvelope({ players, teams, matches }, now);
  await exportBundle(path, JSON.stringify(env, null, 2), mediaList(env));
}

export interface ImportCounts {
  players: number;
  teams: number;
  matches: number;
}

/**
 * Restores a bundle's images, checks its data.json through, then writes the selected kinds in one
 * transaction: a bundle that fails a check or a statement leaves the database as it was.
 */
export async function importBackup(path: string, kinds: ReadonlySet<BackupKind>): Promise<ImportCounts> {
  const text = await importBundle(path);
  const env = parseBackup(text);
  const db = await getDb();
  await db.execute("BEGIN IMMEDIATE");
  try {
    for (const s of importStatements(env, kinds)) await db.execute(s.query, s.values);
    await db.execute("COMMIT");
  } catch (e) {
    await db.execute("ROLLBACK").catch(() => {});
    throw e;
  }
  const count = (k: BackupKind) => (kinds.has(k) ? env[k].length : 0);
  return { players: count("players"), teams: count("teams"), matches: count("matches") };
}
