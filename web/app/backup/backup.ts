// Backup export and import over the table modules and the bundle commands.
import { getDb } from "../../core/db/db";
import { listMatches, type Match } from "../../core/db/matches";
import { syncImportedResults, type UnfollowedImport } from "../../data/brackets/queue";
import { listPlayers } from "../../core/db/players";
import { listTeams } from "../../core/db/teams";
import { listTournaments } from "../../core/db/tournaments";
import { exportBundle, readBundle, restoreBundleImages } from "../../core/native/services";
import { clearRestoreNote, noteRestore, sweepUnfinishedRestore } from "./restoreJournal";
import {
  bracketConflicts,
  buildEnvelope,
  editedSinceBundle,
  heldRowsMoved,
  importStatements,
  mediaList,
  outsideReferences,
  parseBackup,
  unreadParts,
  type BackupKind,
  type HeldRowsMoved,
  type OutsideReferences,
  type UnreadParts,
} from "./backup.rules";

export interface PreparedExport {
  json: string;
  media: string[];
  /** The bundle's rows that refer to what it will not hold (tournaments, teams left out). */
  outside: OutsideReferences;
}

/** The rows of the selected kinds, read at once; an unselected kind is an empty list. */
async function listKinds(kinds: ReadonlySet<BackupKind>) {
  const none = async () => [];
  const [players, teams, matches] = await Promise.all([
    kinds.has("players") ? listPlayers() : none(),
    kinds.has("teams") ? listTeams() : none(),
    kinds.has("matches") ? listMatches() : none(),
  ]);
  return { players, teams, matches };
}

/** The document of the selected kinds (two-space JSON) and the images it refers to. */
export async function prepareExport(kinds: ReadonlySet<BackupKind>, now = Date.now()): Promise<PreparedExport> {
  const env = buildEnvelope(await listKinds(kinds), now);
  const outside = outsideReferences(env, { tournaments: new Set(), teams: new Set(env.teams.map((t) => t.id)) });
  return { json: JSON.stringify(env, null, 2), media: mediaList(env), outside };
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

export interface ImportResult extends ImportCounts {
  /** What the bundle holds that this version does not read, and so left out. */
  unread: UnreadParts;
  /** Imported rows whose result or teams their bracket does not follow. */
  unfollowed: UnfollowedImport[];
  /** Bundle rows left out because another row here holds their bracket match. */
  refused: Match[];
  /** Imported rows that refer to tournaments or teams not here. */
  outside: OutsideReferences;
}

export interface ImportOptions {
  /**
   * Asked, with the tournaments held here and how many of their rows, before rows of a tournament
   * held here are replaced by rows of no tournament this profile holds; answering no ends
   * the import with nothing written. Asked before `confirmReplace`.
   */
  confirmHeld?: (moved: HeldRowsMoved[]) => Promise<boolean>;
  /**
   * Asked, with the counts per kind, before rows changed here after the bundle was made are
   * replaced; answering no ends the import with nothing written.
   */
  confirmReplace?: (edited: Record<BackupKind, number>) => Promise<boolean>;
}

/**
 * Reads and checks a bundle's data.json, asks before taking rows away from a tournament held here
 * and before replacing rows changed here since the bundle was made, then writes the selected
 * kinds and restores the images in one transaction: a bundle that fails a check or a statement
 * leaves the database and the data folder as they were. Null when the operator declined.
 */
export async function importBackup(
  path: string,
  kinds: ReadonlySet<BackupKind>,
  opts: ImportOptions = {},
): Promise<ImportResult | null> {
  const text = await readBundle(path);
  const parsed = parseBackup(text);
  const matchesHere = kinds.has("matches") ? await listMatches() : [];
  const { kept, refused } = kinds.has("matches")
    ? bracketConflicts(parsed.matches, matchesHere)
    : { kept: parsed.matches, refused: [] };
  const env = { ...parsed, matches: kept };
  if (opts.confirmHeld && kinds.has("matches")) {
    const moved = heldRowsMoved(env.matches, matchesHere, await listTournaments());
    if (moved.length > 0 && !(await opts.confirmHeld(moved))) return null;
  }
  if (opts.confirmReplace) {
    const edited = editedSinceBundle(env, kinds, await listKinds(kinds));
    if (edited.players + edited.teams + edited.matches > 0 && !(await opts.confirmReplace(edited))) return null;
  }
  const db = await getDb();
  // The rows go in one batch inside the transaction that also holds the images' restore. The
  // images are noted first: should the program end before the commit, the next start removes
  // those no row refers to.
  await noteRestore(mediaList(parsed));
  await db.execute("BEGIN IMMEDIATE");
  try {
    await db.batch(importStatements(env, kinds));
    await restoreBundleImages(path, text);
    await db.execute("COMMIT");
  } catch (e) {
    await db.execute("ROLLBACK").catch(() => {});
    await sweepUnfinishedRestore();
    throw e;
  }
  await clearRestoreNote().catch(() => {});
  const unfollowed = kinds.has("matches") ? await syncImportedResults(env.matches.map((m) => m.id)) : [];
  const count = (k: BackupKind) => (kinds.has(k) ? env[k].length : 0);
  const [tournamentsHere, teamsHere] = await Promise.all([listTournaments(), listTeams()]);
  const outside = outsideReferences(
    { players: kinds.has("players") ? env.players : [], matches: kinds.has("matches") ? env.matches : [] },
    { tournaments: new Set(tournamentsHere.map((t) => t.id)), teams: new Set(teamsHere.map((t) => t.id)) },
  );
  return {
    players: count("players"),
    teams: count("teams"),
    matches: count("matches"),
    unread: unreadParts(env, kinds),
    unfollowed,
    refused,
    outside,
  };
}
