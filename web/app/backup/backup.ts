// Backup export and import over the table modules and the bundle commands.
import { getDb } from "../../data/db/db";
import { listMatches } from "../../data/db/matches";
import { syncImportedResults } from "../../data/brackets/queue";
import { listPlayers } from "../../data/db/players";
import { listTeams } from "../../data/db/teams";
import { invoke } from "../platform/bridge";
import { buildEnvelope, importStatements, mediaList, parseBackup, type BackupKind } from "./backup.rules";

export const exportBundle = (path: string, json: string, media: string[]) =>
  invoke<void>("export_bundle", { path, json, media });
export const importBundle = (path: string) => invoke<string>("import_bundle", { path });

export interface PreparedExport {
  json: string;
  media: string[];
}

/** The document of the selected kinds (two-space JSON) and the images it refers to. */
export async function prepareExport(kinds: ReadonlySet<BackupKind>, now = Date.now()): Promise<PreparedExport> {
  const none = async () => [];
  const [players, teams, matches] = await Promise.all([
    kinds.has("players") ? listPlayers() : none(),
    kinds.has("teams") ? listTeams() : none(),
    kinds.has("matches") ? listMatches() : none(),
  ]);
  const env = buildEnvelope({ players, teams, matches }, now);
  return { json: JSON.stringify(env, null, 2), media: mediaList(env) };
}

/** Writes a prepared document and its images into a bundle at `path`. */
export function writeExport(path: string, prepared: PreparedExport): Promise<void> {
  return exportBundle(path, prepared.json, prepared.media);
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
  await db.batch(importStatements(env, kinds));
  if (kinds.has("matches")) await syncImportedResults(env.matches.map((m) => m.id));
  const count = (k: BackupKind) => (kinds.has(k) ? env[k].length : 0);
  return { players: count("players"), teams: count("teams"), matches: count("matches") };
}
