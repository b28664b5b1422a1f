// The mapping between a table's columns and a record's fields, and the row statements built on it.
import type { Statement } from "../../app/platform/sql";
import { getDb } from "./db";

export interface Field<R> {
  /** Record field. */
  key: keyof R & string;
  /** Column of the table. */
  column: string;
  /** Value sent for the field, when it is not stored as it is. */
  toDb?: (value: unknown) => unknown;
  /** Sent in an insert in place of null: the column is NOT NULL and has this default. */
  insertDefault?: unknown;
}

/** The record of a row: each field from its column, then the module's read conversions. */
export function readRow<R>(fields: readonly Field<R>[], row: Record<string, unknown>): R {
  const out: Record<string, unknown> = {};
  for (const f of fields) out[f.key] = row[f.column] ?? null;
  return out as R;
}

/** INSERT of every field, in list order; a field left out or null sends its column's default. */
export function insertStatement<R>(table: string, fields: readonly Field<R>[], record: Partial<R>): Statement {
  const values = fields.map((f) => {
    const raw = (record as Record<string, unknown>)[f.key];
    const v = f.toDb ? f.toDb(raw) : raw;
    return v === undefined || v === null ? (f.insertDefault ?? null) : v;
  });
  const params = fields.map((_, i) => `$${i + 1}`).join(", ");
  return { query: `INSERT INTO ${table} (${fields.map((f) => f.column).join(", ")}) VALUES (${params})`, values };
}

export async function insertRow<R>(table: string, fields: readonly Field<R>[], record: Partial<R>): Promise<void> {
  await runStatement(insertStatement(table, fields, record));
}

/**
 * UPDATE of the fields that are keys of the patch (a key without a value writes NULL), in list
 * order, then updated_at; a patch with none of them gives no statement. Only the fixed field list
 * names columns: other keys of the patch are ignored.
 */
export function updateStatement<R>(
  table: string,
  fields: readonly Field<R>[],
  id: string,
  patch: Partial<R>,
): Statement | null {
  const parts: string[] = [];
  const values: unknown[] = [];
  for (const f of fields) {
    if (!Object.prototype.hasOwnProperty.call(patch, f.key)) continue;
    const raw = (patch as Record<string, unknown>)[f.key];
    values.push(f.toDb ? f.toDb(raw) : (raw ?? null));
    parts.push(`${f.column} = $${values.length}`);
  }
  if (parts.length === 0) return null;
  values.push(Date.now());
  parts.push(`updated_at = $${values.length}`);
  values.push(id);
  return { query: `UPDATE ${table} SET ${parts.join(", ")} WHERE id = $${values.length}`, values };
}

export async function updateRow<R>(
  table: string,
  fields: readonly Field<R>[],
  id: string,
  patch: Partial<R>,
): Promise<void> {
  const statement = updateStatement(table, fields, id, patch);
  if (statement) await runStatement(statement);
}

/** DELETE of the row with this id; an id without a row is no error. */
export async function deleteRow(table: string, id: string): Promise<void> {
  await runStatement({ query: `DELETE FROM ${table} WHERE id = $1`, values: [id] });
}

async function runStatement(s: Statement): Promise<void> {
  const db = await getDb();
  await db.execute(s.query, s.values);
}

/**
 * Runs the statements in one native call and one transaction: all of them are written, or, when
 * one fails, none. Null entries (an update with nothing to change) are left out; a single
 * statement goes as a plain execute, which is all or nothing by itself.
 */
export async function writeAll(statements: readonly (Statement | null)[]): Promise<void> {
  const list = statements.filter((s): s is Statement => s !== null);
  if (list.length === 0) return;
  const [only] = list;
  if (list.length === 1 && only) return runStatement(only);
  const db = await getDb();
  await db.batch(list);
}

/** Every row of a query as records. */
export async function selectRecords<R>(
  fields: readonly Field<R>[],
  query: string,
  values: unknown[] = [],
  convert: (r: R) => R = (r) => r,
): Promise<R[]> {
  const db = await getDb();
  const rows = await db.select<Record<string, unknown>[]>(query, values);
  return rows.map((row) => convert(readRow(fields, row)));
}

/** The JSON text of a structured value, or `empty` when it has none. */
export function jsonText(empty: string): (v: unknown) => string {
  return (v) => (v === undefined || v === null ? empty : JSON.stringify(v));
}

/** The parsed JSON of a text; the empty text and text that does not parse give undefined. */
export function parseJson(text: unknown): unknown {
  if (typeof text !== "string" || text === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** The fields an update may write: all but the id and the two times. */
export function updatableFields<R>(fields: readonly Field<R>[]): Field<R>[] {
  return fields.filter((f) => !["id", "createdAt", "updatedAt"].includes(f.key));
}
