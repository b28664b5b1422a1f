// An installed HUD's files on disk, as the program keeps them in the test home.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import http from 'node:http';
import { zipFiles } from '../../../web/scripts/zip.mjs';

export const hudDir = (env, slug) => join(env.XDG_CONFIG_HOME, 'mokrel', 'huds', slug);

// One of the HUD's JSON files, or undefined while it is missing or half written.
export function readHudJson(env, slug, file) {
  try {
    return JSON.parse(readFileSync(join(hudDir(env, slug), file), 'utf8'));
  } catch {
    return undefined;
  }
}

// Installs a package through the program's own import command, which also lists it in the
// library's table (the drop and the dialog are not what is under test); answers the row.
export async function installHud(d, env, zip) {
  const file = join(env.HOME, `package-${Date.now()}.zip`);
  writeFileSync(file, zip);
  const r = await d.invoke('import_hud', { zipPath: file });
  if (!r.ok) throw new Error(`import_hud: ${JSON.stringify(r.value)}`);
  return r.value;
}

// Installs "deck", a HUD of one page whose package declares `binds` (its keybinds file's rows).
export function installDeck(d, env, binds) {
  return installHud(
    d,
    env,
    zipFiles([
      [
        'manifest.json',
        JSON.stringify({ slug: 'deck', name: 'Deck', version: '1.0.0', author: 'Inkwell', entry: 'index.html' }),
      ],
      ['index.html', '<!doctype html><title>deck</title>'],
      ['mokrel-keybinds.json', JSON.stringify(binds)],
    ]),
  );
}

// A stand-in for the sidecar's action route of "deck", counting what each press posts.
export async function actionServer() {
  const actions = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      if (req.method === 'POST' && req.url === '/api/hud/deck/action') actions.push(JSON.parse(body).name);
      res.end('<!doctype html>');
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { actions, port: server.address().port, close: () => server.close() };
}
