// The page's handle on mokrel.db and the ids of the rows it makes.
import { v7 } from "uuid";
import { Database } from "../native/sql";

export const DATABASE_URL = "sqlite:mokrel.db";

let pending: Promise<Database> | null = null;

/**
 * The one database handle of the page. The first call loads the database (running pending
 * migrations); every later call gets the same handle, or the same failure until a reload.
 */
export function getDb(): Promise<Database> {
  pending ??= Database.load(DATABASE_URL);
  return pending;
}

/** Forgets the handle, so the next `getDb` loads again; only tests need this. */
export function resetDbForTests(): void {
  pending = null;
}

/** A new UUID version 7 text: time-ordered, and increasing within one millisecond too. */
export function newId(): string {
  return v7();
}
