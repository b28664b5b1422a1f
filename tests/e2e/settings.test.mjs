// The settings screen in the real program, driven like an operator: detection of a fake Steam,
// CS2 and HLAE layout, the installs, the commands editor, a test launch through a fake HLAE,
// and a backup exported, restored into a wiped profile, refused when it is not valid, and read
// from a newer version with what it leaves out named.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD, Driver, freshHome, invokeOk, waitFor } from './lib/webdriver.mjs';
import { xdotool } from './lib/procs.mjs';
import { appDataDir, startMeOnly, storeSignIn } from './lib/signedIn.mjs';
import { screenshot } from './lib/page.mjs';
import { pickInFileDialog } from './lib/fileDialog.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const db = 'sqlite:mokrel.db';
let env, d, account, appData, game, cfgDir, hlaeExe, argsFile;

function write(path, text, mode) {
  mkdirSync(join(path, '..'), { recursive: true });
  writeFileSync(path, text);
  if (mode) chmodSync(path, mode);
}

// Steam found through ~/.steam/registry.vdf, the game in its library, HLAE in the profile, and
// a stand-in HLAE on PATH that records its arguments and starts a process named cs2.exe.
function fakeMachine() {
  env = freshHome();
  const steam = join(env.HOME, '.local/share/Steam');
  write(
    join(env.HOME, '.steam/registry.vdf'),
    '"Registry"\n{\n\t"HKCU"\n\t{\n\t\t"Software"\n\t\t{\n\t\t\t"Valve"\n\t\t\t{\n' +
      `\t\t\t\t"Steam"\n\t\t\t\t{\n\t\t\t\t\t"SteamPath"\t\t"${steam}"\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n`,
  );
  game = join(steam, 'steamapps/common/Counter-Strike Global Offensive');
  cfgDir = join(game, 'game/csgo/cfg');
  mkdirSync(cfgDir, { recursive: true });
  write(join(game, 'game/bin/win64/cs2.exe'), '');
  hlaeExe = join(env.HOME, 'HLAE/HLAE.exe');
  write(hlaeExe, '');
  write(join(env.HOME, 'HLAE/x64/AfxHookSource2.dll'), '');
  const bin = join(env.HOME, 'bin');
  argsFile = join(env.HOME, 'hlae-args');
  write(
    join(bin, 'HLAE.exe'),
    '#!/bin/bash\n' +
      `printf '%s\\n' "$@" > '${argsFile}'\n` +
      "(exec -a 'cs2.exe' sleep 3) >/dev/null 2>&1 </dev/null &\n" +
      'exit 0\n',
    0o755,
  );
  env.PATH = `${bin}:${process.env.PATH}`;
  appData = join(env.XDG_CONFIG_HOME, 'mokrel');
}

async function find(xpath) {
  const v = await d.request('POST', `/session/${d.session}/element`, { using: 'xpath', value: xpath });
  return v[ELEMENT];
}
async function findWait(xpath, what = xpath) {
  return waitFor(() => find(xpath), { what, timeout: 20000 });
}
const button = (text) => `//button[normalize-space(.)=${JSON.stringify(text)}]`;
async function click(xpath) {
  const id = await findWait(xpath);
  await waitFor(async () => (await d.request('GET', `/session/${d.session}/element/${id}/enabled`)) === true, {
    what: `${xpath} enabled`,
  });
  // Centred, so that no toast at the window's foot lies over it.
  await d.exec('arguments[0].scrollIntoView({ block: "center" })', [{ [ELEMENT]: id }]);
  await d.request('POST', `/session/${d.session}/element/${id}/click`, {});
}
async function type(xpath, text) {
  const id = await findWait(xpath);
  await d.request('POST', `/session/${d.session}/element/${id}/value`, { text });
}
const toast = (text) =>
  findWait(`//div[@role='status'][normalize-space(.)=${JSON.stringify(text)}]`, `the toast "${text}"`);
const appLog = () =>
  existsSync(join(appData, 'logs/app.log')) ? readFileSync(join(appData, 'logs/app.log'), 'utf8') : '';

// Answers the native file dialog with a path, as an operator types it (typed again whole when
// keys went astray on a loaded machine).
const answerDialog = (title, path) => pickInFileDialog(`^${title}$`, path, async () => {});

const rows = async (query) => invokeOk(d, 'plugin:sql|select', { db, query, values: [] });
const dump = async () => ({
  players: await rows('SELECT * FROM players ORDER BY id'),
  teams: await rows('SELECT * FROM teams ORDER BY id'),
  matches: await rows('SELECT * FROM matches ORDER BY id'),
});

before(async () => {
  fakeMachine();
  storeSignIn(env);
  account = await startMeOnly({ user: { handle: 'observer_one', email: 'one@example.org', role: 'observer' } });
  d = await Driver.start(env);
  await d.newSession();
  await click(`//nav//a[@href='/settings']`);
  await findWait(`//h1[normalize-space(.)='Settings']`, 'the settings screen');
});

after(async () => {
  await d?.quit();
  await account?.close();
});

// The CS2-files banner over the screen, or null when none is shown.
const bannerText = () => d.exec(`return document.querySelector('.banner-warn .banner-text')?.textContent ?? null`);
// The badges of the three files on the screen (GSI cfg, mirv script, launch cfg).
const fileBadges = () =>
  d.exec(`return [...document.querySelectorAll('.settings-badge')].slice(3, 6).map((b) => b.textContent)`);
const gsiCfgFile = () => readdirSync(cfgDir).find((f) => f.startsWith('gamestate_integration_'));

test('detects the fake layout and installs the cfgs and the mirv script', async () => {
  await findWait(`//code[normalize-space(.)=${JSON.stringify(game)}]`, 'the detected CS2 folder');
  await findWait(`//code[normalize-space(.)=${JSON.stringify(hlaeExe)}]`, 'the detected HLAE');
  const detected = await d.exec(`return [...document.querySelectorAll('.settings-badge.ok')].length`);
  assert.ok(detected >= 3, `three installations detected, saw ${detected}`);
  await waitFor(async () => /GSI config, mirv script, launch cfg/.test((await bannerText()) ?? ''), {
    what: 'the banner naming the three missing files',
  });

  await click(`//button[@data-action='install-gsi']`);
  await toast('GSI cfg installed');
  await click(`//button[@data-action='install-bridge']`);
  await toast('Bridge installed');
  const cfgs = readdirSync(cfgDir);
  assert.ok(
    cfgs.some((f) => f.startsWith('gamestate_integration_')),
    cfgs.join(','),
  );
  assert.ok(cfgs.includes('mokrel_mirv.cfg'), cfgs.join(','));
  assert.match(
    readFileSync(
      join(
        cfgDir,
        cfgs.find((f) => f.startsWith('gamestate_integration_')),
      ),
      'utf8',
    ),
    /127\.0\.0\.1:9940/,
  );
  assert.ok(readdirSync(join(appData, 'mirv')).some((f) => f.endsWith('.mjs')));
  await findWait(
    `//code[normalize-space(.)=${JSON.stringify(join(cfgDir, 'mokrel_mirv.cfg'))}]`,
    'the installed script cfg path',
  );
  // The banner reads the same installation state: the installs here took it away.
  await waitFor(async () => (await bannerText()) === null, { what: 'the banner to go after the installs' });
});

test('Fix now on the banner shows the files installed here; a new port then reinstalls them for it', async () => {
  for (const f of [gsiCfgFile(), 'mokrel_mirv.cfg']) rmSync(join(cfgDir, f));
  for (const f of readdirSync(join(appData, 'mirv'))) rmSync(join(appData, 'mirv', f));
  await click(button('Re-scan'));
  await waitFor(async () => JSON.stringify(await fileBadges()) === JSON.stringify(['Missing', 'Missing', 'Missing']), {
    what: 'the screen to show the files missing',
  });
  await waitFor(async () => /GSI config, mirv script, launch cfg/.test((await bannerText()) ?? ''), {
    what: 'the banner naming them',
  });

  await click(button('Fix now'));
  await waitFor(
    async () => JSON.stringify(await fileBadges()) === JSON.stringify(['Detected', 'Detected', 'Detected']),
    { what: 'the screen to show the fixed files installed' },
  );
  assert.equal(await bannerText(), null);
  assert.match(readFileSync(join(cfgDir, gsiCfgFile()), 'utf8'), /127\.0\.0\.1:9940/);

  const port = await findWait(`//input[@aria-label='Port']`, 'the GSI port field');
  await d.request('POST', `/session/${d.session}/element/${port}/clear`, {});
  await type(`//input[@aria-label='Port']`, '9942\uE007');
  await findWait(
    `//*[normalize-space(.)='The installed files still use port 9940. Reinstall them for port 9942?']`,
    'the reinstall offer',
  );
  await click(button('Reinstall'));
  await toast('Reinstalled for port 9942');
  assert.match(readFileSync(join(cfgDir, gsiCfgFile()), 'utf8'), /127\.0\.0\.1:9942/);
  const mjs = readdirSync(join(appData, 'mirv')).find((f) => f.endsWith('.mjs'));
  assert.match(readFileSync(join(appData, 'mirv', mjs), 'utf8'), /9942/);
  assert.equal(JSON.parse(readFileSync(join(appDataDir(env), 'settings.json'), 'utf8')).gsiPort, 9942);

  // Back to the port the sidecar listens on, for the rest of this run.
  await d.request('POST', `/session/${d.session}/element/${port}/clear`, {});
  await type(`//input[@aria-label='Port']`, '9940\uE007');
  await findWait(
    `//*[normalize-space(.)='The installed files still use port 9942. Reinstall them for port 9940?']`,
    'the second reinstall offer',
  );
  await click(button('Reinstall'));
  await toast('Reinstalled for port 9940');
});

test("the memory reader's port and a port the settings file cannot take are refused, the field keeping its port", async () => {
  const file = join(appDataDir(env), 'settings.json');
  const before = readFileSync(file, 'utf8');
  const port = await findWait(`//input[@aria-label='Port']`, 'the GSI port field');
  const portValue = () => d.exec(`return document.querySelector("input[aria-label='Port']").value`);

  await d.request('POST', `/session/${d.session}/element/${port}/clear`, {});
  await type(`//input[@aria-label='Port']`, '9941\uE007');
  await findWait(
    `//*[starts-with(normalize-space(.), "Port 9941 is the memory reader's own: the sidecar cannot listen there")]`,
    "the refusal of the reader's port",
  );
  assert.equal(await portValue(), '9940');
  assert.equal(readFileSync(file, 'utf8'), before);
  screenshot('settings-reader-port');

  // The file's name taken by a folder: the save fails, and nothing acts on the unsaved port.
  rmSync(file);
  mkdirSync(join(file, 'x'), { recursive: true });
  try {
    await d.request('POST', `/session/${d.session}/element/${port}/clear`, {});
    await type(`//input[@aria-label='Port']`, '9943\uE007');
    await findWait(
      `//*[starts-with(normalize-space(.), 'The setting could not be saved and keeps its earlier value:')]`,
      'the failed save',
    );
    await waitFor(async () => (await portValue()) === '9940', { what: 'the field back on 9940' });
    screenshot('settings-save-failed');
    assert.equal(await d.exec(`return document.body.textContent.includes('Reinstall them for port 9943')`), false);
    assert.equal(
      readdirSync(cfgDir).some((f) => readFileSync(join(cfgDir, f), 'utf8').includes('9943')),
      false,
    );
  } finally {
    rmSync(file, { recursive: true, force: true });
    writeFileSync(file, before);
  }
});

test('edits the user cfg and saves it with Ctrl+S', async () => {
  const area = `//textarea[@aria-label='mokrel_user.cfg']`;
  await click(area);
  await type(area, 'fps_max 0\uE007volume 0.3');
  await findWait(`//span[normalize-space(.)='Unsaved']`);
  xdotool('key', '--clearmodifiers', 'ctrl+s');
  await toast('Commands saved');
  assert.equal(readFileSync(join(cfgDir, 'mokrel_user.cfg'), 'utf8'), 'fps_max 0\nvolume 0.3\n');
  await findWait(`//span[normalize-space(.)='Saved']`);
});

test('test-launches through the fake HLAE with our memory reader hooked', async () => {
  await click(button('Launch'));
  await toast('Launching CS2 via HLAE…');
  const log = await waitFor(
    () => {
      const l = appLog();
      return /\[cs2\] started pid=\d+/.test(l) && l;
    },
    { what: 'the game start line', timeout: 30000 },
  );
  assert.match(log, /\[launch\] HLAE launch \(engine=ao2, ao2 dll injected\)/);
  assert.match(
    log,
    /\[launch\] launching CS2 via HLAE: hlae=".*HLAE\.exe" cs2=".*cs2\.exe" 1920x1080 windowed=true borderless=true insecure=true tools=false cfg=default/,
  );
  assert.match(log, /\[launch\] HLAE spawned OK/);
  const argv = readFileSync(argsFile, 'utf8').trim().split('\n');
  const hooks = argv.flatMap((a, i) => (a === '-hookDllPath' ? [argv[i + 1]] : []));
  assert.equal(hooks.length, 2);
  assert.equal(hooks[1], join(BUILD, 'lib', 'libplovik.so'));
  assert.ok(argv.includes('-programPath') && argv[argv.indexOf('-programPath') + 1].endsWith('cs2.exe'));
});

// Every file below the data folder with its bytes, but the log (which records the refusal) and
// the database files (compared row by row).
function dataFolder() {
  const out = {};
  const walk = (dir, rel) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const r = rel ? `${rel}/${e.name}` : e.name;
      if (r === 'logs' || r.startsWith('mokrel.db')) continue;
      if (e.isDirectory()) walk(join(dir, e.name), r);
      else out[r] = readFileSync(join(dir, e.name)).toString('base64');
    }
  };
  walk(appData, '');
  return out;
}

test('exports a backup, restores it into a wiped profile, and refuses an invalid one', async () => {
  const png = [
    ...Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'),
    ...Array.from({ length: 4000 }, (_, i) => (i * 7) & 255),
  ];
  const avatar = await invokeOk(d, 'save_avatar', { bytes: png, ext: 'png' });
  const webp = [...Buffer.from('RIFF\x24\0\0\0WEBPVP8 ', 'latin1'), ...png.slice(16).reverse()];
  const logo = await invokeOk(d, 'save_logo', { bytes: webp, ext: 'webp' });
  await invokeOk(d, 'plugin:sql|load', { db });
  const exec = (query, values) => invokeOk(d, 'plugin:sql|execute', { db, query, values });
  await exec(
    "INSERT INTO teams (id, name, tag, color, secondary_color, logo, created_at, updated_at) VALUES ('t1', 'NaVi', 'NAVI', '#ffee00', '#000000', $1, 1, 2), ('t2', 'FaZe', 'FAZE', '#ff0000', '#ffffff', NULL, 3, 4)",
    [logo],
  );
  await exec(
    "INSERT INTO players (id, nickname, real_name, country, avatar, steam_id, team_id, created_at, updated_at) VALUES ('p1', 's1mple', 'Oleksandr', 'ua', $1, '7656', 't1', 5, 6), ('p2', 'ropz', 'Robin', 'ee', NULL, '', 't2', 7, 8)",
    [avatar],
  );
  await exec(
    `INSERT INTO matches (id, team_a_id, team_b_id, format, vetos, score_a, score_b, scheduled_at, stage_id, bracket_match_id, created_at, updated_at) VALUES ('m1', 't1', 't2', 'bo3', $1, 1, 2, 9, 0, 4, 10, 11)`,
    [
      JSON.stringify([
        { pickerId: 't1', map: 'de_nuke', type: 'pick', winnerId: 't2', scoreA: 9, scoreB: 13, opponentSide: 'ct' },
      ]),
    ],
  );
  const before = await dump();
  const images = { [avatar]: readFileSync(join(appData, avatar)), [logo]: readFileSync(join(appData, logo)) };

  // A name typed without its extension is written as a .zip file.
  const bundle = join(env.HOME, 'backup.zip');
  await click(button('Export'));
  await answerDialog('Export mokrel data', join(env.HOME, 'backup'));
  await toast(`Exported to ${bundle}`);
  assert.ok(existsSync(bundle));

  // Wipe the profile: every row and every image.
  for (const t of ['players', 'teams', 'matches']) await exec(`DELETE FROM ${t}`, []);
  rmSync(join(appData, 'avatars'), { recursive: true, force: true });
  rmSync(join(appData, 'logos'), { recursive: true, force: true });

  await click(button('Import'));
  await answerDialog('Import mokrel data', bundle);
  await toast('Imported 2 players, 2 teams, 1 match');
  // The restored rows read back exactly as they were, and each image byte for byte.
  const restored = await dump();
  assert.deepEqual(restored.players, before.players);
  assert.deepEqual(restored.teams, before.teams);
  assert.deepEqual(
    restored.matches.map(({ vetos, ...m }) => m),
    before.matches.map(({ vetos, ...m }) => m),
  );
  assert.equal(JSON.parse(restored.matches[0].vetos).length, 7);
  assert.equal(JSON.parse(restored.matches[0].vetos)[0].map, 'de_nuke');
  for (const [ref, bytes] of Object.entries(images)) assert.deepEqual(readFileSync(join(appData, ref)), bytes, ref);

  // A bundle with a bad player record and images of its own changes nothing: no row, no file.
  const bad = join(env.HOME, 'bad');
  mkdirSync(join(bad, 'avatars'), { recursive: true });
  mkdirSync(join(bad, 'logos'), { recursive: true });
  writeFileSync(
    join(bad, 'data.json'),
    JSON.stringify({
      format: 'mokrel-backup',
      version: 1,
      exportedAt: 1,
      players: [{ id: 'p1', nickname: 'hijacked', avatar: '../../../.ssh/id_rsa', createdAt: 1, updatedAt: 1 }],
      teams: [{ id: 't9', name: 'New', logo: 'logos/new.png', createdAt: 1, updatedAt: 1 }],
      matches: [],
    }),
  );
  writeFileSync(join(bad, 'avatars/evil.png'), Buffer.from(png));
  writeFileSync(join(bad, 'logos/new.png'), Buffer.from(png));
  execFileSync('zip', ['-qr', join(env.HOME, 'bad.zip'), 'data.json', 'avatars', 'logos'], { cwd: bad });
  const kept = await dump();
  const files = dataFolder();
  await click(button('Import'));
  await answerDialog('Import mokrel data', join(env.HOME, 'bad.zip'));
  await toast('Not a mokrel backup file. Entry 1 under “Players” is damaged or incomplete.');
  assert.deepEqual(await dump(), kept);
  assert.deepEqual(dataFolder(), files);

  // A bundle from a newer version: what this one does not read is named, the rest lands.
  const newer = join(env.HOME, 'newer');
  mkdirSync(newer);
  writeFileSync(
    join(newer, 'data.json'),
    JSON.stringify({
      format: 'mokrel-backup',
      version: 2,
      exportedAt: Date.now(),
      tournaments: [{ id: 'x1', name: 'Cup' }],
      players: [{ id: 'p3', nickname: 'kestrel', role: 'igl', createdAt: 1, updatedAt: 1 }],
      teams: [],
      matches: [],
    }),
  );
  execFileSync('zip', ['-qr', join(env.HOME, 'newer.zip'), 'data.json'], { cwd: newer });
  await click(button('Import'));
  await answerDialog('Import mokrel data', join(env.HOME, 'newer.zip'));
  await toast(
    'Imported 1 player, 0 teams, 0 matches. This backup was made by a newer version of mokrel (backup format 2); ' +
      'what this version understands was imported. Left out what this version doesn’t read: tournaments; Players (role)',
  );
  assert.deepEqual(await rows("SELECT nickname FROM players WHERE id = 'p3'"), [{ nickname: 'kestrel' }]);

  // The screen as the operator sees it, section by section, for a look.
  if (process.env.MOKREL_SCREENSHOT) {
    for (const [i, title] of ['Language', 'Launch', 'Active maps'].entries()) {
      await d.exec(
        `for (const el of document.querySelectorAll('.shell, .shell-row, .shell-main')) el.scrollTop = 0;
        const h = [...document.querySelectorAll('.settings-section-title')].find((x) => x.textContent === arguments[0]);
        const main = document.querySelector('.shell-content');
        main.scrollTop += h.getBoundingClientRect().top - main.getBoundingClientRect().top - 16;`,
        [title],
      );
      await new Promise((r) => setTimeout(r, 600));
      execFileSync('import', ['-window', 'root', process.env.MOKREL_SCREENSHOT.replace(/\.png$/, `-${i}.png`)]);
    }
  }
});
