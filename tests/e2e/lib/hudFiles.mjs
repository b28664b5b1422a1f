// An installed HUD's files on disk, as the program keeps them in the test home.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { database } from './database.mjs';

export const hudDir = (env, slug) => join(env.XDG_CONFIG_HOME, 'mokrel', 'huds', slug);

// One of the HUD's JSON files, or undefined while it is missing or half written.
export function readHudJson(env, slug, file) {
  try {
    return JSON.parse(readFileSync(join(hudDir(env, slug), file), 'utf8'));
  } catch {
    return undefined;
  }
}

// Installs a package through the program's own import command and lists it in the library's
// table, as the page does after an import (the drop and the dialog are not what is under test).
export async function installHud(d, env, zip) {
  const file = join(env.HOME, `package-${Date.now()}.zip`);
  writeFileSync(file, zip);
  const r = await d.invoke('import_hud', { zipPath: file });
  if (!r.ok) throw new Error(`import_hud: ${JSON.stringify(r.value)}`);
  await database(d).execute(
    `INSERT INTO huds (id, slug, name, version, author, description, primary_color, entry, tags, size, installed_at, updated_at)
     VALUES ($1, $1, $2, $3, '', '', '#2dd4bf', 'index.html', '[]', $4, 1, 1)`,
    [r.value.slug, r.value.name, r.value.version, zip.length],
  );
  return r.value;
}
