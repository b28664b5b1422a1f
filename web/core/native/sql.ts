// SQL over SQLite through the host's SQL plugin. Statements take positional parameters
// `$1`, `$2`, … bound by their number; an `undefined` value is sent as null.
import { invoke } from "./bridge";

export interface QueryResult {
  /** Rows inserted, updated or deleted by the statement. */
  rowsAffected: number;
  /** Row id of the last inserted row. */
  lastInsertId: number;
}

/** One statement of a batch. */
export interface Statement {
  query: string;
  values?: unknown[];
}

export class Database {
  private constructor(readonly path: string) {}

  /**
   * Opens the database (`sqlite:mokrel.db`: a file in the per-application data folder),
   * running its pending migrations. Rejects with the migration's error text.
   */
  static async load(path: string): Promise<Database> {
    const db = await invoke<string>("plugin:sql|load", { db: path });
    return new Database(db);
  }

  execute(query: string, bindValues: unknown[] = []): Promise<QueryResult> {
    return invoke<QueryResult>("plugin:sql|execute", { db: this.path, query, values: sendable(bindValues) });
  }

  /** The rows, each an object keyed by column name. */
  select<T = Record<string, unknown>[]>(query: string, bindValues: unknown[] = []): Promise<T> {
    return invoke<T>("plugin:sql|select", { db: this.path, query, values: sendable(bindValues) });
  }

  /**
   * Runs the statements in one native call and one transaction (a savepoint inside a
   * transaction already open). The first failing statement rolls them all back; the
   * rejection names its index: "batch statement 3: UNIQUE constraint failed: …".
   */
  batch(statements: readonly Statement[]): Promise<QueryResult[]> {
    return invoke<QueryResult[]>("plugin:sql|batch", {
      db: this.path,
      statements: statements.map((s) => ({ query: s.query, values: sendable(s.values ?? []) })),
    });
  }

  /** Closes this database; later statements on it are refused until it is loaded again. */
  close(): Promise<boolean> {
    return invoke<boolean>("plugin:sql|close", { db: this.path });
  }
}

function sendable(values: unknown[]): unknown[] {
  return values.map((v) => (v === undefined ? null : v));
}
