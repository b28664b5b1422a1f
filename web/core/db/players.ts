// Table module of `players`.
import { newId } from "./db";
import {
  deleteRow,
  insertRow,
  insertStatement,
  selectRecords,
  updateRow,
  updateStatement,
  updatableFields,
  writeAll,
  type Field,
} from "./rows";

export interface Player {
  id: string;
  nickname: string;
  realName: string;
  /** Country code; the empty text for none. */
  country: string;
  /** Image reference (`avatars/<file>`) or null. */
  avatar: string | null;
  /** The empty text when unknown; not unique. */
  steamId: string;
  teamId: string | null;
  extra: string;
  createdAt: number;
  updatedAt: number;
}

export type PlayerInput = Omit<Player, "id" | "createdAt" | "updatedAt">;
export type PlayerPatch = Partial<PlayerInput>;

export const PLAYER_FIELDS: readonly Field<Player>[] = [
  { key: "id", column: "id" },
  { key: "nickname", column: "nickname" },
  { key: "realName", column: "real_name", insertDefault: "" },
  { key: "country", column: "country", insertDefault: "" },
  { key: "avatar", column: "avatar" },
  { key: "steamId", column: "steam_id", insertDefault: "" },
  { key: "teamId", column: "team_id" },
  { key: "extra", column: "extra", insertDefault: "" },
  { key: "createdAt", column: "created_at" },
  { key: "updatedAt", column: "updated_at" },
];

const UPDATABLE = updatableFields(PLAYER_FIELDS);

// Nickname order; the id settles equal nicknames, so that every reader sees one order.
const PLAYER_ORDER = "ORDER BY nickname COLLATE NOCASE, id";

export function listPlayers(): Promise<Player[]> {
  return selectRecords(PLAYER_FIELDS, `SELECT * FROM players ${PLAYER_ORDER}`);
}

/** The first player with this Steam id in list order, or null; an empty id asks nothing. */
export async function getPlayerBySteamId(steamId: string): Promise<Player | null> {
  if (!steamId) return null;
  const rows = await selectRecords(PLAYER_FIELDS, `SELECT * FROM players WHERE steam_id = $1 ${PLAYER_ORDER} LIMIT 1`, [
    steamId,
  ]);
  return rows[0] ?? null;
}

/** The nickname of another player (not `exceptId`) with this Steam id, or null; an empty id asks nothing. */
export async function playerWithSteamId(steamId: string, exceptId: string | null): Promise<string | null> {
  if (!steamId) return null;
  const rows = await selectRecords(
    PLAYER_FIELDS,
    `SELECT * FROM players WHERE steam_id = $1 AND id <> $2 ${PLAYER_ORDER} LIMIT 1`,
    [steamId, exceptId ?? ""],
  );
  return rows[0]?.nickname ?? null;
}

export async function createPlayer(input: PlayerInput): Promise<Player> {
  const now = Date.now();
  const p = { ...input, id: newId(), createdAt: now, updatedAt: now };
  await insertRow("players", PLAYER_FIELDS, p);
  return p;
}

export function updatePlayer(id: string, patch: PlayerPatch): Promise<void> {
  return updateRow("players", UPDATABLE, id, patch);
}

export interface PlayerChange {
  id: string;
  patch: PlayerPatch;
}

/** New players and changes to saved ones, in one native call and one transaction: all or none. */
export async function savePlayers(inputs: readonly PlayerInput[], changes: readonly PlayerChange[]): Promise<void> {
  const now = Date.now();
  await writeAll([
    ...inputs.map((input) =>
      insertStatement("players", PLAYER_FIELDS, { ...input, id: newId(), createdAt: now, updatedAt: now }),
    ),
    ...changes.map((c) => updateStatement("players", UPDATABLE, c.id, c.patch)),
  ]);
}

/** Deletes the row only: the avatar file stays. */
export function deletePlayer(id: string): Promise<void> {
  return deleteRow("players", id);
}
