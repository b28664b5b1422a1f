// The program's database through its own SQL commands, as the page reaches it: rows read and
// statements run, each after loading the database (which the program opens once).
import { invokeOk } from './webdriver.mjs';

export const DB = 'sqlite:mokrel.db';

// `driver` is the Driver, or a function that gives the current one. A refused statement throws
// with its text.
export function database(driver) {
  const current = typeof driver === 'function' ? driver : () => driver;
  const run = async (cmd, query, values) => {
    const d = current();
    await invokeOk(d, 'plugin:sql|load', { db: DB });
    const r = await d.invoke(cmd, { db: DB, query, values });
    if (!r.ok) throw new Error(`${query}: ${JSON.stringify(r.value)}`);
    return r.value;
  };
  return {
    select: (query, values = []) => run('plugin:sql|select', query, values),
    execute: (query, values = []) => run('plugin:sql|execute', query, values),
  };
}
