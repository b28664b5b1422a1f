// The host's SQL plugin over sql.js, for tests: `mokrel.db` in memory with the program's own
// migrations, read from the same SQL files the native build embeds.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import initSqlJs, { type Database as SqlJsDatabase, type SqlValue } from "sql.js";
import { installFakeMokrel, type FakeHandler, type FakeMokrel } from "./fake-mokrel";

const MIGRATIONS_DIR = join(dirname(fileURLToPath(import.meta.url)), "../../desktop/core/migrations");

export interface MigrationText {
  version: number;
  description: string;
  sql: string;
}

/** The migrations of mokrel.db: each file's text without the one newline that ends it. */
export function readMigrations(): MigrationText[] {
  const list = JSON.parse(readFileSync(join(MIGRATIONS_DIR, "migrations.json"), "utf8")) as {
    version: number;
    description: string;
    file: string;
  }[];
  return list.map((m) => ({
    version: m.version,
    description: m.description,
    sql: readFileSync(join(MIGRATIONS_DIR, m.file), "utf8").replace(/\n$/, ""),
  }));
}

let sqlJs: Awaited<ReturnType<typeof initSqlJs>> | null = null;

export interface SqlFake {
  fake: FakeMokrel;
  /** The in-memory database itself, for checks that go around the page's modules. */
  raw: SqlJsDatabase;
  /** Statements the page sent through `execute` and `select`, in order. */
  statements: { query: string; values: unknown[] }[];
  /** Called before each statement the page sends; throwing makes that call fail as the database would. */
  beforeStatement: ((query: string) => void) | null;
  /** Rows of a query run directly on the database. */
  rows(query: string, values?: unknown[]): Record<string, unknown>[];
}

// The plugin binds what arrives as JSON: flags as 0/1, lists and objects as their JSON text.
function bindable(v: unknown): SqlValue {
  if (v === null || v === undefined) return null;
  if (typeof v === "boolean") return v ? 1 : 0;
  if (typeof v === "number" || typeof v === "string") return v;
  return JSON.stringify(v);
}

function run(db: SqlJsDatabase, query: string, values: unknown[], onRow?: (row: Record<string, unknown>) => void) {
  for (const stmt of db.iterateStatements(query)) {
    try {
      const used = [...stmt.getSQL().matchAll(/\$(\d+)/g)].map((m) => Number(m[1]));
      const highest = Math.max(0, ...used);
      if (highest > values.length)
        throw new Error(`no value given for parameter $${highest} (${values.length} values given)`);
      const params: Record<string, SqlValue> = {};
      for (const k of new Set(used)) params[`$${k}`] = bindable(values[k - 1]);
      stmt.bind(params);
      while (stmt.step()) {
        const row = stmt.getAsObject();
        if (onRow) {
          const out: Record<string, unknown> = {};
          for (const [k, v] of Object.entries(row)) out[k] = v instanceof Uint8Array ? [...v] : v;
          onRow(out);
        }
      }
    } finally {
      stmt.free();
    }
  }
}

/**
 * Installs a fake bridge whose `plugin:sql|*` operations run on a fresh in-memory database. The
 * first `load` runs the migrations; `extra` adds or overrides other commands.
 */
export async function installSqlFake(extra: Record<string, FakeHandler> = {}): Promise<SqlFake> {
  sqlJs ??= await initSqlJs();
  const raw = new sqlJs.Database();
  const statements: SqlFake["statements"] = [];
  let loaded = false;
  const counters = raw.prepare("SELECT total_changes(), last_insert_rowid()");
  const readCounters = () => {
    counters.step();
    const [changes, last] = counters.get();
    counters.reset();
    return { changes: Number(changes), last: Number(last) };
  };
  // One statement as the page sends it: recorded, run, and answered with its counts; the
  // database's error is thrown as it comes.
  const execute = (query: string, values: unknown[]) => {
    statements.push({ query, values });
    const before = readCounters().changes;
    out.beforeStatement?.(query);
    run(raw, query, values);
    const after = readCounters();
    return { rowsAffected: after.changes - before, lastInsertId: after.last };
  };
  const fail = (e: unknown): never => {
    throw new Error(e instanceof Error ? e.message : String(e));
  };
  const fake = installFakeMokrel({
    "plugin:sql|load": (a) => {
      if (!loaded) {
        for (const m of readMigrations()) raw.exec(m.sql);
        loaded = true;
      }
      return a?.db;
    },
    "plugin:sql|execute": (a) => {
      const { query, values } = JSON.parse(JSON.stringify(a)) as { query: string; values: unknown[] };
      try {
        return execute(query, values ?? []);
      } catch (e) {
        return fail(e);
      }
    },
    "plugin:sql|batch": (a) => {
      const { statements: list } = JSON.parse(JSON.stringify(a)) as {
        statements: { query: string; values?: unknown[] }[];
      };
      // As the plugin: its own transaction, or a savepoint inside one the page holds (sql.js
      // has no autocommit flag, but refuses BEGIN inside a transaction).
      let own = true;
      try {
        raw.exec("BEGIN IMMEDIATE");
      } catch {
        own = false;
        raw.exec("SAVEPOINT mokrel_batch");
      }
      const results: { rowsAffected: number; lastInsertId: number }[] = [];
      list.forEach((s, i) => {
        try {
          results.push(execute(s.query, s.values ?? []));
        } catch (e) {
          raw.exec(own ? "ROLLBACK" : "ROLLBACK TO mokrel_batch; RELEASE mokrel_batch");
          fail(`batch statement ${i}: ${e instanceof Error ? e.message : String(e)}`);
        }
      });
      raw.exec(own ? "COMMIT" : "RELEASE mokrel_batch");
      return results;
    },
    "plugin:sql|select": (a) => {
      const { query, values } = JSON.parse(JSON.stringify(a)) as { query: string; values: unknown[] };
      statements.push({ query, values });
      const rows: Record<string, unknown>[] = [];
      try {
        out.beforeStatement?.(query);
        run(raw, query, values ?? [], (r) => rows.push(r));
      } catch (e) {
        fail(e);
      }
      return rows;
    },
    ...extra,
  });
  const out: SqlFake = {
    fake,
    raw,
    statements,
    beforeStatement: null,
    rows(query, values = []) {
      const out: Record<string, unknown>[] = [];
      run(raw, query, values, (r) => out.push(r));
      return out;
    },
  };
  return out;
}
