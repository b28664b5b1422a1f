// The bracket generator's tables, held in memory for the length of one operation, and their
// stored form: the `bracket` column of a tournament. Ids are integers handed out in insertion
// order and never reused within one store; records keep their members in insertion order with
// `id` last, so the JSON text written back reads the same way every time.
export const BRACKET_TABLES = ["participant", "stage", "group", "round", "match", "match_game"] as const;
export type BracketTable = (typeof BRACKET_TABLES)[number];

/** One record of a generator table: plain JSON members, `id` among them once stored. */
export type BracketRecord = Record<string, unknown> & { id?: unknown };
export type BracketFilter = Record<string, unknown>;

/** A team in a seeding list. */
export interface SeedTeam {
  id: string;
  name: string;
}

/** What the `bracket` column holds: the six tables of one stage and the recorded seeding. */
export interface BracketData {
  participant?: BracketRecord[];
  stage?: BracketRecord[];
  group?: BracketRecord[];
  round?: BracketRecord[];
  match?: BracketRecord[];
  match_game?: BracketRecord[];
  _swissSeed?: SeedTeam[];
  /** The team of each participant, by participant id, as far as the rows have shown it. */
  _teams?: Record<string, string>;
  [member: string]: unknown;
}

/** The dump of a store: always the six tables, never the seeding. */
export type BracketTables = { [T in BracketTable]: BracketRecord[] };

/**
 * What the `bracket` column holds: every built stage's tables under its index, and the recorded
 * seeding. A column written before stages kept their own tables holds one stage's tables at the
 * top, named "Stage <n>"; it is read as that stage's.
 */
export interface StoredBracket {
  stages?: Record<string, BracketData>;
  _swissSeed?: SeedTeam[];
  [member: string]: unknown;
}

function asObject(value: unknown): StoredBracket | null {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as StoredBracket) : null;
}

/** The single stage's tables of a column written in the older form, by that stage's index. */
function legacyStage(stored: StoredBracket): { index: number; tables: BracketData } | null {
  const stage = (stored as BracketData).stage?.[0];
  const found = typeof stage?.name === "string" ? /^Stage (\d+)$/.exec(stage.name) : null;
  if (!found) return null;
  const tables: BracketData = {};
  for (const table of BRACKET_TABLES)
    if (Array.isArray(stored[table])) tables[table] = stored[table] as BracketRecord[];
  return { index: Number(found[1]) - 1, tables };
}

/** The stored tables of stage `stageIndex`, or null while that stage has none. */
export function stageStructure(bracket: unknown, stageIndex: number): BracketData | null {
  const stored = asObject(bracket);
  if (!stored) return null;
  const own = asObject(asObject(stored.stages)?.[String(stageIndex)]);
  if (own) return own as BracketData;
  const legacy = legacyStage(stored);
  return legacy && legacy.index === stageIndex ? legacy.tables : null;
}

/**
 * The column with stage `stageIndex`'s tables replaced by `tables` (removed with null); the other
 * stages' tables and the recorded seeding stay. Written in the per-stage form.
 */
export function withStageStructure(bracket: unknown, stageIndex: number, tables: BracketData | null): StoredBracket {
  const stored = asObject(bracket) ?? {};
  const stages: Record<string, BracketData> = { ...(asObject(stored.stages) as Record<string, BracketData> | null) };
  const legacy = legacyStage(stored);
  if (legacy && stages[String(legacy.index)] === undefined) stages[String(legacy.index)] = legacy.tables;
  if (tables) {
    const own: BracketData = {};
    for (const table of BRACKET_TABLES) if (Array.isArray(tables[table])) own[table] = tables[table];
    if (tables._teams) own._teams = tables._teams;
    stages[String(stageIndex)] = own;
  } else delete stages[String(stageIndex)];
  const out: StoredBracket = { stages };
  if (stored._swissSeed !== undefined) out._swissSeed = stored._swissSeed;
  return out;
}

function jsonCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

function emptyTables(): BracketTables {
  return { participant: [], stage: [], group: [], round: [], match: [], match_game: [] };
}

export class BracketStore {
  readonly data: BracketTables = emptyTables();
  readonly nextId: Record<BracketTable, number> = {
    participant: 0,
    stage: 0,
    group: 0,
    round: 0,
    match: 0,
    match_game: 0,
  };

  /** Replaces each table whose member in `value` is a list; other members leave it as it is. */
  load(value?: BracketData | null): void {
    if (!value) return;
    for (const table of BRACKET_TABLES) {
      const records = value[table];
      if (!Array.isArray(records)) continue;
      this.data[table] = records.map((r) => ({ ...r }));
      let highest = -1;
      for (const r of this.data[table]) {
        if (typeof r.id === "number" && r.id > highest) highest = r.id;
      }
      this.nextId[table] = highest + 1;
    }
  }

  dump(): BracketTables {
    const out = emptyTables();
    for (const table of BRACKET_TABLES) out[table] = [...this.data[table]];
    return out;
  }

  matchesFilter(record: BracketRecord, filter: BracketFilter): boolean {
    for (const key of Object.keys(filter)) {
      if (!(key in record) || record[key] !== filter[key]) return false;
    }
    return true;
  }

  insert(table: BracketTable, value: BracketRecord): Promise<number>;
  insert(table: BracketTable, value: BracketRecord[]): Promise<boolean>;
  async insert(table: BracketTable, value: BracketRecord | BracketRecord[]): Promise<number | boolean> {
    if (Array.isArray(value)) {
      for (const record of value) this.append(table, record);
      return true;
    }
    return this.append(table, value);
  }

  private append(table: BracketTable, record: BracketRecord): number {
    const copy = jsonCopy(record);
    delete copy.id;
    const id = this.nextId[table]++;
    copy.id = id;
    this.data[table].push(copy);
    return id;
  }

  select(table: BracketTable): Promise<BracketRecord[]>;
  select(table: BracketTable, id: number | string): Promise<BracketRecord | null>;
  select(table: BracketTable, filter: BracketFilter): Promise<BracketRecord[]>;
  async select(
    table: BracketTable,
    key?: number | string | BracketFilter,
  ): Promise<BracketRecord | BracketRecord[] | null> {
    const records = this.data[table];
    if (key === undefined) return [...records];
    if (typeof key === "number" || typeof key === "string") return records.find((r) => r.id === key) ?? null;
    return records.filter((r) => this.matchesFilter(r, key));
  }

  async update(table: BracketTable, key: number | string | BracketFilter, value: BracketRecord): Promise<boolean> {
    const records = this.data[table];
    if (typeof key === "number" || typeof key === "string") {
      const record = records.find((r) => r.id === key);
      if (!record) return false;
      Object.assign(record, value);
      record.id = key;
      return true;
    }
    let matched = false;
    for (const record of records) {
      if (!this.matchesFilter(record, key)) continue;
      const own = record.id;
      Object.assign(record, value);
      record.id = own;
      matched = true;
    }
    return matched;
  }

  async delete(table: BracketTable, filter?: BracketFilter): Promise<boolean> {
    if (filter === undefined) {
      this.data[table] = [];
      return true;
    }
    const before = this.data[table].length;
    this.data[table] = this.data[table].filter((r) => !this.matchesFilter(r, filter));
    return this.data[table].length < before;
  }

  async selectFirst(table: BracketTable, filter: BracketFilter): Promise<BracketRecord | null> {
    return this.data[table].find((r) => this.matchesFilter(r, filter)) ?? null;
  }

  async selectLast(table: BracketTable, filter: BracketFilter): Promise<BracketRecord | null> {
    const found = this.data[table].filter((r) => this.matchesFilter(r, filter));
    return found.at(-1) ?? null;
  }
}

/**
 * A fresh store holding a deep copy of `value`: nothing done to the store reaches the caller's
 * object.
 */
export function storeOf(value: BracketData | null | undefined): BracketStore {
  const storage = new BracketStore();
  if (value != null) storage.load(jsonCopy(value));
  return storage;
}
