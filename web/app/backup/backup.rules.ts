// The backup document data.json: its envelope, the images it packs, its checks, and the statements
// an import writes.
import type { Match } from "../../core/db/matches";
import { saidText, type Said } from "../../core/failures";
import type { Player } from "../../core/db/players";
import type { Team } from "../../core/db/teams";
import type { Tournament } from "../../core/db/tournaments";

export const BACKUP_FORMAT = "mokrel-backup";
/** The envelope version this program writes and reads in full. */
export const BACKUP_VERSION = 1;

export type BackupKind = "players" | "teams" | "matches";
export const BACKUP_KINDS: readonly BackupKind[] = ["players", "teams", "matches"];

export interface BackupEnvelope {
  format: typeof BACKUP_FORMAT;
  version: 1;
  exportedAt: number;
  players: Player[];
  teams: Team[];
  matches: Match[];
}

/** Record members in the order they are written, each with the column it fills on import. */
const MEMBERS: Record<BackupKind, readonly (readonly [string, string])[]> = {
  players: [
    ["id", "id"],
    ["nickname", "nickname"],
    ["realName", "real_name"],
    ["country", "country"],
    ["avatar", "avatar"],
    ["steamId", "steam_id"],
    ["teamId", "team_id"],
    ["extra", "extra"],
    ["createdAt", "created_at"],
    ["updatedAt", "updated_at"],
  ],
  teams: [
    ["id", "id"],
    ["name", "name"],
    ["tag", "tag"],
    ["country", "country"],
    ["color", "color"],
    ["secondaryColor", "secondary_color"],
    ["logo", "logo"],
    ["secondaryLogo", "secondary_logo"],
    ["extra", "extra"],
    ["createdAt", "created_at"],
    ["updatedAt", "updated_at"],
  ],
  matches: [
    ["id", "id"],
    ["tournamentId", "tournament_id"],
    ["teamAId", "team_a_id"],
    ["teamBId", "team_b_id"],
    ["format", "format"],
    ["vetos", "vetos"],
    ["scoreA", "score_a"],
    ["scoreB", "score_b"],
    ["scheduledAt", "scheduled_at"],
    ["startedAt", "started_at"],
    ["endedAt", "ended_at"],
    ["extra", "extra"],
    ["stageId", "stage_id"],
    ["groupId", "group_id"],
    ["roundId", "round_id"],
    ["matchNumber", "match_number"],
    ["bracketMatchId", "bracket_match_id"],
    ["createdAt", "created_at"],
    ["updatedAt", "updated_at"],
  ],
};

/** The chosen export path, with ".zip" added when the typed name ends otherwise. */
export function withZipExtension(path: string): string {
  return /\.zip$/i.test(path) ? path : `${path}.zip`;
}

/** "mokrel-backup-YYYY-MM-DD.zip" with today's date in UTC. */
export function defaultBackupName(now: Date = new Date()): string {
  return `mokrel-backup-${now.toISOString().slice(0, 10)}.zip`;
}

/** The envelope of the listed records, each with its members in the document's order. */
export function buildEnvelope(
  lists: { players: Player[]; teams: Team[]; matches: Match[] },
  exportedAt: number,
): BackupEnvelope {
  const ordered = (kind: BackupKind, r: object) =>
    Object.fromEntries(MEMBERS[kind].map(([m]) => [m, (r as Record<string, unknown>)[m] ?? null]));
  return {
    format: BACKUP_FORMAT,
    version: BACKUP_VERSION,
    exportedAt,
    players: lists.players.map((r) => ordered("players", r) as unknown as Player),
    teams: lists.teams.map((r) => ordered("teams", r) as unknown as Team),
    matches: lists.matches.map((r) => ordered("matches", r) as unknown as Match),
  };
}

/** The images to pack: players' avatars, then each team's logo and second logo; each once. */
export function mediaList(env: Pick<BackupEnvelope, "players" | "teams">): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  const add = (ref: string | null | undefined) => {
    if (!ref || seen.has(ref)) return;
    seen.add(ref);
    out.push(ref);
  };
  for (const p of env.players) add(p.avatar);
  for (const t of env.teams) {
    add(t.logo);
    add(t.secondaryLogo);
  }
  return out;
}

/** A stored image reference as a backup may carry it: one file directly under avatars/ or logos/. */
export function isImageRef(v: unknown): v is string {
  if (typeof v !== "string") return false;
  const m = /^(avatars|logos)\/([^/\\]+)$/.exec(v);
  const name = m?.[2];
  return name !== undefined && name !== "." && name !== ".." && !name.includes("\0");
}

type Check = (v: unknown) => boolean;
const isText: Check = (v) => typeof v === "string";
const isId: Check = (v) => typeof v === "string" && v !== "";
const orNull =
  (c: Check): Check =>
  (v) =>
    v === null || v === undefined || c(v);
const isInt: Check = (v) => typeof v === "number" && Number.isSafeInteger(v);
const isImage: Check = orNull(isImageRef);
const isVetos: Check = (v) =>
  v === undefined ||
  v === null ||
  (Array.isArray(v) && v.every((r) => typeof r === "object" && r !== null && !Array.isArray(r)));

/** What each member of a record must hold; a required member must be present. */
const RULES: Record<BackupKind, Record<string, { check: Check; required?: boolean }>> = {
  players: {
    id: { check: isId, required: true },
    nickname: { check: isText, required: true },
    realName: { check: orNull(isText) },
    country: { check: orNull(isText) },
    avatar: { check: isImage },
    steamId: { check: orNull(isText) },
    teamId: { check: orNull(isText) },
    extra: { check: orNull(isText) },
    createdAt: { check: isInt, required: true },
    updatedAt: { check: isInt, required: true },
  },
  teams: {
    id: { check: isId, required: true },
    name: { check: isText, required: true },
    tag: { check: orNull(isText) },
    country: { check: orNull(isText) },
    color: { check: orNull(isText) },
    secondaryColor: { check: orNull(isText) },
    logo: { check: isImage },
    secondaryLogo: { check: isImage },
    extra: { check: orNull(isText) },
    createdAt: { check: isInt, required: true },
    updatedAt: { check: isInt, required: true },
  },
  matches: {
    id: { check: isId, required: true },
    tournamentId: { check: orNull(isText) },
    teamAId: { check: isText, required: true },
    teamBId: { check: isText, required: true },
    format: { check: orNull(isText) },
    vetos: { check: isVetos },
    scoreA: { check: orNull(isInt) },
    scoreB: { check: orNull(isInt) },
    scheduledAt: { check: orNull(isInt) },
    startedAt: { check: orNull(isInt) },
    endedAt: { check: orNull(isInt) },
    extra: { check: orNull(isText) },
    stageId: { check: orNull(isInt) },
    groupId: { check: orNull(isInt) },
    roundId: { check: orNull(isInt) },
    matchNumber: { check: orNull(isInt) },
    bracketMatchId: { check: orNull(isInt) },
    createdAt: { check: isInt, required: true },
    updatedAt: { check: isInt, required: true },
  },
};

export const NOT_JSON = "Selected file is not valid JSON.";
export const NOT_A_BACKUP = "Not a mokrel backup file.";

export class BackupError extends Error {
  /** `key` is the translation of the message; `where` names the offending member, when one. */
  constructor(
    readonly key: "notJson" | "notBackup",
    readonly where?: string,
  ) {
    super(key === "notJson" ? NOT_JSON : where ? `${NOT_A_BACKUP} (${where})` : NOT_A_BACKUP);
    this.name = "Error";
  }

  /** The record at fault ("players[2].nickname" → players, 2), when the fault is inside one. */
  get record(): { kind: BackupKind; index: number } | null {
    const m = /^(players|teams|matches)\[(\d+)\]/.exec(this.where ?? "");
    return m ? { kind: m[1] as BackupKind, index: Number(m[2]) } : null;
  }
}

const ENVELOPE_MEMBERS = new Set(["format", "version", "exportedAt", ...BACKUP_KINDS]);

/** What an import leaves out because this version does not read it. */
export interface UnreadParts {
  /** The bundle's version when a newer program made it, else null. */
  newerVersion: number | null;
  /** Members of the envelope beside the known ones (a newer version's "tournaments"). */
  envelope: string[];
  /** Per selected kind, the record members beside the known ones, each once. */
  records: Record<BackupKind, string[]>;
}

/**
 * The version of a bundle a newer program made, or null. A version this program does not know is
 * still read for what it understands; a missing or malformed version reads as this one.
 */
export function newerVersion(env: Pick<BackupEnvelope, "version">): number | null {
  const v: unknown = env.version;
  return typeof v === "number" && Number.isFinite(v) && v > BACKUP_VERSION ? v : null;
}

/** The parts of a checked envelope that an import of `kinds` would drop, in document order. */
export function unreadParts(env: BackupEnvelope, kinds: ReadonlySet<BackupKind>): UnreadParts {
  const records = { players: [], teams: [], matches: [] } as Record<BackupKind, string[]>;
  for (const kind of BACKUP_KINDS) {
    if (!kinds.has(kind)) continue;
    const known = new Set(MEMBERS[kind].map(([m]) => m));
    const found = new Set<string>();
    for (const rec of env[kind] as unknown as Record<string, unknown>[])
      for (const m of Object.keys(rec)) if (!known.has(m)) found.add(m);
    records[kind] = [...found];
  }
  return {
    newerVersion: newerVersion(env),
    envelope: Object.keys(env).filter((m) => !ENVELOPE_MEMBERS.has(m)),
    records,
  };
}

/** A row as it is here now: its id and when it was last changed. */
export interface LocalStamp {
  id: string;
  updatedAt: number;
}

/**
 * Per kind, how many rows the import of `kinds` would replace that were changed here after the
 * bundle was made (its `exportedAt`; without one, after the bundle's copy of the row).
 */
export function editedSinceBundle(
  env: BackupEnvelope,
  kinds: ReadonlySet<BackupKind>,
  local: Record<BackupKind, readonly LocalStamp[]>,
): Record<BackupKind, number> {
  const out = { players: 0, teams: 0, matches: 0 };
  const made = Number.isSafeInteger(env.exportedAt) ? env.exportedAt : null;
  for (const kind of BACKUP_KINDS) {
    if (!kinds.has(kind)) continue;
    const here = new Map(local[kind].map((r) => [r.id, r.updatedAt]));
    for (const rec of env[kind] as unknown as { id: string; updatedAt: number }[]) {
      const changed = here.get(rec.id);
      if (changed !== undefined && changed > (made ?? rec.updatedAt)) out[kind] += 1;
    }
  }
  return out;
}

/** How many rows of one tournament held here an import would take away from it. */
export interface HeldRowsMoved {
  tournamentId: string;
  name: string;
  count: number;
}

/**
 * Per tournament held here, its rows that the import would replace by bundle rows of the same id
 * belonging to no tournament this profile holds (a backup of another machine whose ids meet ours,
 * or one made before the rows joined the tournament): the tournament here would lose them. By
 * tournament name.
 */
export function heldRowsMoved(
  bundle: readonly Pick<Match, "id" | "tournamentId">[],
  here: readonly Pick<Match, "id" | "tournamentId">[],
  tournaments: readonly Pick<Tournament, "id" | "name">[],
): HeldRowsMoved[] {
  const held = new Map(tournaments.map((t) => [t.id, t.name]));
  const ownerHere = new Map(here.map((m) => [m.id, m.tournamentId]));
  const counts = new Map<string, number>();
  for (const m of bundle) {
    const owner = ownerHere.get(m.id);
    // A row taken out of every tournament leaves its tournament here as surely as one handed to
    // a tournament of another machine.
    if (!owner || !held.has(owner) || m.tournamentId === undefined || m.tournamentId === owner) continue;
    if (m.tournamentId !== null && held.has(m.tournamentId)) continue;
    counts.set(owner, (counts.get(owner) ?? 0) + 1);
  }
  return [...counts]
    .map(([tournamentId, count]) => ({ tournamentId, name: held.get(tournamentId)!, count }))
    .sort((a, b) => a.name.localeCompare(b.name) || a.tournamentId.localeCompare(b.tournamentId));
}

/** The message of a failure the document's own check found (settings namespace). */
export interface CheckFailureText {
  key: "data.notJson" | "data.notBackup";
  record?: { kind: BackupKind; index: number };
}

/** What to tell the operator about a failure of the document's own check. */
export function checkFailureText(e: BackupError): CheckFailureText {
  if (e.key === "notJson") return { key: "data.notJson" };
  return e.record ? { key: "data.notBackup", record: e.record } : { key: "data.notBackup" };
}

/**
 * The envelope of a data.json text, checked through: the envelope's form, every record of every
 * kind, and every image reference. Throws a BackupError naming the first member at fault.
 */
export function parseBackup(text: string): BackupEnvelope {
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    throw new BackupError("notJson");
  }
  if (typeof doc !== "object" || doc === null || Array.isArray(doc)) throw new BackupError("notBackup");
  const o = doc as Record<string, unknown>;
  if (o.format !== BACKUP_FORMAT) throw new BackupError("notBackup", "format");
  for (const kind of BACKUP_KINDS) {
    const list = o[kind];
    if (!Array.isArray(list)) throw new BackupError("notBackup", kind);
    const seen = new Set<string>();
    list.forEach((rec, i) => {
      if (typeof rec !== "object" || rec === null || Array.isArray(rec))
        throw new BackupError("notBackup", `${kind}[${i}]`);
      const r = rec as Record<string, unknown>;
      for (const [member, rule] of Object.entries(RULES[kind])) {
        const v = r[member];
        if ((rule.required && v === undefined) || !rule.check(v))
          throw new BackupError("notBackup", `${kind}[${i}].${member}`);
      }
      if (seen.has(r.id as string)) throw new BackupError("notBackup", `${kind}[${i}].id`);
      seen.add(r.id as string);
    });
  }
  return doc as BackupEnvelope;
}

export interface Statement {
  query: string;
  values: unknown[];
}

/** Most values one statement of several rows carries (well under SQLite's parameter limit). */
const VALUES_PER_STATEMENT = 4000;

/**
 * The import's writes for the selected kinds: teams, then players, then matches, in array order,
 * each an insert that replaces the row of the same id. Rows are grouped into statements of many
 * rows; a member missing from a record is written as null (a NOT NULL column then takes its
 * default), a match's vetos as JSON text ("[]" when missing).
 */
export function importStatements(env: BackupEnvelope, kinds: ReadonlySet<BackupKind>): Statement[] {
  const out: Statement[] = [];
  const table = { teams: "teams", players: "players", matches: "matches" } as const;
  for (const kind of ["teams", "players", "matches"] as const) {
    if (!kinds.has(kind)) continue;
    const members = MEMBERS[kind];
    const perStatement = Math.max(1, Math.floor(VALUES_PER_STATEMENT / members.length));
    const records = env[kind] as unknown as Record<string, unknown>[];
    for (let start = 0; start < records.length; start += perStatement) {
      const chunk = records.slice(start, start + perStatement);
      const values: unknown[] = [];
      const rows = chunk.map((r) => {
        const params = members.map(([m]) => {
          let v = r[m];
          if (kind === "matches" && m === "vetos") v = JSON.stringify(v ?? []);
          values.push(v ?? null);
          return `$${values.length}`;
        });
        return `(${params.join(", ")})`;
      });
      out.push({
        query: `INSERT OR REPLACE INTO ${table[kind]} (${members.map(([, c]) => c).join(", ")}) VALUES ${rows.join(", ")}`,
        values,
      });
    }
  }
  return out;
}

/** Where a row sits in a bracket: tournament, stage and the structure's match, or null. */
const bracketPlace = (m: Pick<Match, "tournamentId" | "stageId" | "bracketMatchId">) =>
  m.tournamentId && m.bracketMatchId != null
    ? `${m.tournamentId}\u0000${m.stageId ?? 0}\u0000${m.bracketMatchId}`
    : null;

/**
 * The bundle's match rows split into those an import writes and those it refuses. One bracket
 * match is mirrored by one row: a bundle row is refused when a row here that the import would not
 * replace (another id: the bracket was generated again since the bundle was made) holds the same
 * bracket match, and when an earlier row of the bundle took that match already. Refused rows are
 * named to the operator and written nowhere; the rows here stay as they are.
 */
export function bracketConflicts(
  bundle: readonly Match[],
  here: readonly Pick<Match, "id" | "tournamentId" | "stageId" | "bracketMatchId">[],
): { kept: Match[]; refused: Match[] } {
  const incoming = new Set(bundle.map((m) => m.id));
  const taken = new Set<string>();
  for (const m of here) {
    const key = bracketPlace(m);
    if (key && !incoming.has(m.id)) taken.add(key);
  }
  const kept: Match[] = [];
  const refused: Match[] = [];
  for (const m of bundle) {
    const key = bracketPlace(m);
    if (key && taken.has(key)) {
      refused.push(m);
      continue;
    }
    if (key) taken.add(key);
    kept.push(m);
  }
  // Named in the bracket's own order, whatever order the bundle kept its rows in.
  refused.sort(
    (a, b) =>
      (a.tournamentId ?? "").localeCompare(b.tournamentId ?? "") ||
      (a.stageId ?? 0) - (b.stageId ?? 0) ||
      (a.bracketMatchId ?? 0) - (b.bracketMatchId ?? 0),
  );
  return { kept, refused };
}

/**
 * Rows that refer to what is not beside them: matches of tournaments (a backup holds none) and
 * players or matches naming a team that is missing. For an export, `present` is what the bundle
 * will hold; for an import, what this machine holds once the rows are in.
 */
export interface OutsideReferences {
  /** Matches of tournaments not present, and how many such tournaments. */
  tournamentMatches: number;
  tournaments: number;
  /** Players and matches naming a team not present, and how many such teams. */
  teamPlayers: number;
  teamMatches: number;
  teams: number;
}

export function outsideReferences(
  rows: {
    players: readonly Pick<Player, "teamId">[];
    matches: readonly Pick<Match, "tournamentId" | "teamAId" | "teamBId">[];
  },
  present: { tournaments: ReadonlySet<string>; teams: ReadonlySet<string> },
): OutsideReferences {
  const tournaments = new Set<string>();
  const teams = new Set<string>();
  let tournamentMatches = 0;
  let teamPlayers = 0;
  let teamMatches = 0;
  const missingTeam = (id: string | null | undefined) => !!id && !present.teams.has(id);
  for (const m of rows.matches) {
    if (m.tournamentId && !present.tournaments.has(m.tournamentId)) {
      tournamentMatches++;
      tournaments.add(m.tournamentId);
    }
    const missing = [m.teamAId, m.teamBId].filter(missingTeam);
    if (missing.length > 0) teamMatches++;
    for (const id of missing) teams.add(id);
  }
  for (const p of rows.players)
    if (missingTeam(p.teamId)) {
      teamPlayers++;
      teams.add(p.teamId!);
    }
  return { tournamentMatches, tournaments: tournaments.size, teamPlayers, teamMatches, teams: teams.size };
}

/**
 * What to say of the references, nothing when all is there: the matches of tournaments a backup
 * does not hold (after the sentence that a backup holds no tournaments), then the rows naming
 * teams that are missing, from this backup on an export or from this profile on an import.
 */
export function outsideReferenceTexts(r: OutsideReferences, where: "export" | "import"): Said[] {
  const out: Said[] = [];
  if (r.tournamentMatches > 0)
    out.push(
      saidText("settings", "data.notCarried"),
      saidText("settings", "data.tournamentRows", {
        count: r.tournamentMatches,
        tournaments: saidText("settings", "data.tournamentsNotHeld", { count: r.tournaments }),
      }),
    );
  if (r.teamPlayers + r.teamMatches > 0)
    out.push(
      saidText("settings", "data.teamRows", {
        players: saidText("settings", "data.playerCount", { count: r.teamPlayers }),
        matches: saidText("settings", "data.matchCount", { count: r.teamMatches }),
        teams: saidText("settings", where === "import" ? "data.teamsNotHere" : "data.teamsNotHeld", { count: r.teams }),
      }),
    );
  return out;
}

/** "Imported 1 player, 2 teams, 5 matches", each count said in its own plural form. */
export function importedText(n: { players: number; teams: number; matches: number }): Said {
  return saidText("settings", "data.imported", {
    players: saidText("settings", "data.playerCount", { count: n.players }),
    teams: saidText("settings", "data.teamCount", { count: n.teams }),
    matches: saidText("settings", "data.matchCount", { count: n.matches }),
  });
}
