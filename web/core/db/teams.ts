// Table module of `teams`.
import { getDb, newId } from "./db";
import { deleteRow, insertRow, selectRecords, updateRow, updatableFields, type Field } from "./rows";

export interface Team {
  id: string;
  name: string;
  tag: string;
  /** Country code; the empty text for none. */
  country: string;
  /** "#" and six hexadecimal digits. */
  color: string;
  secondaryColor: string;
  /** Image references (`logos/<file>`) or null. */
  logo: string | null;
  secondaryLogo: string | null;
  extra: string;
  createdAt: number;
  updatedAt: number;
}

export type TeamInput = Omit<Team, "id" | "createdAt" | "updatedAt">;
export type TeamPatch = Partial<TeamInput>;

export const DEFAULT_TEAM_COLOR = "#7c3aed";

export const TEAM_FIELDS: readonly Field<Team>[] = [
  { key: "id", column: "id" },
  { key: "name", column: "name" },
  { key: "tag", column: "tag", insertDefault: "" },
  { key: "country", column: "country", insertDefault: "" },
  { key: "color", column: "color", insertDefault: DEFAULT_TEAM_COLOR },
  { key: "secondaryColor", column: "secondary_color" },
  { key: "logo", column: "logo" },
  { key: "secondaryLogo", column: "secondary_logo" },
  { key: "extra", column: "extra", insertDefault: "" },
  { key: "createdAt", column: "created_at" },
  { key: "updatedAt", column: "updated_at" },
];

const UPDATABLE = updatableFields(TEAM_FIELDS);

export function listTeams(): Promise<Team[]> {
  return selectRecords(TEAM_FIELDS, "SELECT * FROM teams ORDER BY name COLLATE NOCASE");
}

export async function createTeam(input: TeamInput): Promise<Team> {
  const now = Date.now();
  const t = { ...input, id: newId(), createdAt: now, updatedAt: now };
  // A team without a secondary colour takes its primary one, as older rows were normalised to.
  const secondaryColor = input.secondaryColor ?? input.color ?? DEFAULT_TEAM_COLOR;
  await insertRow("teams", TEAM_FIELDS, { ...t, secondaryColor });
  return t;
}

export function updateTeam(id: string, patch: TeamPatch): Promise<void> {
  return updateRow("teams", UPDATABLE, id, patch);
}

/** Deletes the team row only: players keep their team_id, the logo files stay. */
export function deleteTeam(id: string): Promise<void> {
  return deleteRow("teams", id);
}

export interface RosterEntry {
  id: string;
  nickname: string;
  country: string;
  avatar: string | null;
}

/** The team's players, with the four columns a roster shows. */
export async function listTeamRoster(teamId: string): Promise<RosterEntry[]> {
  const db = await getDb();
  return db.select<RosterEntry[]>(
    "SELECT id, nickname, country, avatar FROM players WHERE team_id = $1 ORDER BY nickname COLLATE NOCASE",
    [teamId],
  );
}
