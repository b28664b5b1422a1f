// Realistic roster data written straight into a home's mokrel.db (after the program has created
// it) and its image folders: teams with logos and colours, players with countries, avatars and
// teams, and coaches. For screenshots and benchmarks. And teams inserted through the running
// program's database, with their logos in its image store.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { database } from './database.mjs';
import { appDataDir, startSignedIn, storeSignIn } from './signedIn.mjs';
import { Operator } from './operator.mjs';
import { waitFor } from './webdriver.mjs';

const require = createRequire(new URL('../../../web/package.json', import.meta.url));
const initSqlJs = require('sql.js');

const CRC = new Int32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});
const crc32 = (buf) => {
  let c = -1;
  for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
};
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

/** A size×size PNG: a disc of `fg` on `bg` (RGB triples), with a band across it. */
export function png(size, bg, fg) {
  const raw = Buffer.alloc((size * 4 + 1) * size);
  const r = size / 2;
  for (let y = 0; y < size; y++) {
    raw[y * (size * 4 + 1)] = 0;
    for (let x = 0; x < size; x++) {
      const inDisc = (x - r) ** 2 + (y - r) ** 2 < (r * 0.72) ** 2;
      const band = Math.abs(y - r) < size * 0.08;
      const c = inDisc && !band ? fg : bg;
      raw.set([...c, 255], y * (size * 4 + 1) + 1 + x * 4);
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const TEAMS = [
  ['Quartz Otters', 'QRTZ', 'BR', '#3b82f6', '#06b6d4'],
  ['Night Owls', 'OWL', 'DE', '#7c3aed', '#7c3aed'],
  ['Ember Vale', 'EMBR', 'PL', '#f97316', '#ef4444'],
  ['Polar Static', 'PLR', 'FI', '#0ea5e9', '#ffffff'],
  ['Saffron Tide', 'SFRN', 'IN', '#facc15', '#f97316'],
  ['Granite Howl', 'GRNT', 'US', '#64748b', '#64748b'],
  ['Velvet Circuit', 'VLVT', 'FR', '#ec4899', '#c026d3'],
  ['Moss Legion', 'MOSS', 'UA', '#22c55e', '#10b981'],
  ['Crimson Atlas', 'CRSN', 'TR', '#ef4444', '#f43f5e'],
  ['Basalt Choir', '', 'MIDEAST', '#a3e635', '#a3e635'],
];
const NICKS = [
  'br1ar',
  'kestrel',
  'vantage',
  'mirth',
  'hollow',
  'zeph',
  'quill',
  'rook',
  'saber',
  'onyx',
  'fable',
  'glint',
  'havoc',
  'ibis',
  'jolt',
  'krait',
  'lumen',
  'marl',
  'nettle',
  'orca',
  'pike',
  'quasar',
  'rift',
  'sable',
  'tansy',
  'umbra',
  'vesper',
  'wisp',
  'xeno',
  'yarrow',
  'zinc',
  'aster',
  'bramble',
  'cinder',
  'dusk',
  'egret',
  'flint',
  'gale',
  'heron',
  'ivory',
  'juniper',
  'knoll',
  'larch',
  'mica',
  'nimbus',
  'opal',
  'plume',
  'quartz',
  'rowan',
  'slate',
];
const FIRST = [
  'Ivo',
  'Mara',
  'Teo',
  'Lena',
  'Oskar',
  'Ines',
  'Pavel',
  'Noor',
  'Emil',
  'Sanna',
  'Dario',
  'Yuki',
  'Aleks',
  'Rui',
  'Jana',
];
const LAST = [
  'Stellmark',
  'Kowal',
  'Brandt',
  'Ferreira',
  'Lindqvist',
  'Demir',
  'Novak',
  'Hale',
  'Moreau',
  'Sato',
  'Ivanenko',
  'Costa',
];
const COUNTRIES = [
  'DE',
  'BR',
  'PL',
  'FI',
  'IN',
  'US',
  'FR',
  'UA',
  'TR',
  'SE',
  'DK',
  'PT',
  'ES',
  'CZ',
  'EU',
  'ASIA',
  '',
];
const COLORS = [
  [59, 130, 246],
  [124, 58, 237],
  [249, 115, 22],
  [14, 165, 233],
  [250, 204, 21],
  [100, 116, 139],
  [236, 72, 153],
  [34, 197, 94],
  [239, 68, 68],
  [163, 230, 53],
];

const uuid = (n, kind) => `0190${kind}${String(n).padStart(4, '0')}-0000-7000-8000-${String(n).padStart(12, '0')}`;

const TOURNAMENTS = [
  ['Harbor Kings Open', 'HKO', '#7c3aed'],
  ['Northern Lights Cup', 'NLC', '#0ea5e9'],
  ['Basalt Invitational', '', '#f97316'],
];
const FORMATS = ['bo1', 'bo3', 'bo3', 'bo5'];
const WINS = { bo1: 1, bo3: 2, bo5: 3 };

/**
 * Writes `teams` teams and `players` players (and a few coaches) into the home's mokrel.db (which the program creates when a screen first reads it), with
 * logos for most teams and avatars for most players in `dataDir` (the image store's folder).
 * Player k plays for team k mod teams, every seventh player for none. With `matches`, that many
 * matches between the teams, an hour apart around now (the past ones played out, the one at now
 * live, the later ones to come), two in three of a tournament of three.
 */
export async function seedRosters(
  env,
  dataDir,
  { teams = 10, players = 50, coaches = 4, matches = 0, images = true } = {},
) {
  const SQL = await initSqlJs();
  const file = join(appDataDir(env), 'mokrel.db');
  // A program that was stopped may leave its last writes (the tables of later migrations among
  // them) in the write-ahead log, which sql.js does not read: they go into the file first.
  if (existsSync(`${file}-wal`)) execFileSync('sqlite3', [file, 'PRAGMA wal_checkpoint(TRUNCATE);']);
  const db = new SQL.Database(readFileSync(file));
  mkdirSync(join(dataDir, 'avatars'), { recursive: true });
  mkdirSync(join(dataDir, 'logos'), { recursive: true });
  const now = Date.now();
  const teamIds = [];
  db.run('BEGIN');
  for (let i = 0; i < teams; i++) {
    const [name, tag, country, color, second] = TEAMS[i % TEAMS.length];
    const round = Math.floor(i / TEAMS.length);
    const id = uuid(i, 'aaaa');
    teamIds.push(id);
    let logo = null;
    if (images && i % 5 !== 4) {
      logo = `logos/${id}.png`;
      writeFileSync(join(dataDir, logo), png(96, [16, 14, 21], COLORS[i % COLORS.length]));
    }
    db.run(
      'INSERT INTO teams (id, name, tag, country, color, secondary_color, logo, secondary_logo, extra, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?)',
      [id, round ? `${name} ${round + 1}` : name, tag, country, color, second, logo, null, '', now, now],
    );
  }
  for (let k = 0; k < players; k++) {
    const id = uuid(k, 'bbbb');
    const round = Math.floor(k / NICKS.length);
    let avatar = null;
    if (images && k % 4 !== 3) {
      avatar = `avatars/${id}.png`;
      writeFileSync(join(dataDir, avatar), png(64, COLORS[(k + 3) % COLORS.length], [243, 241, 247]));
    }
    const real = k % 6 === 5 ? '' : `${FIRST[k % FIRST.length]} ${LAST[(k * 7) % LAST.length]}`;
    const steam = k % 9 === 8 ? '' : String(76561198000000000n + BigInt(k * 7919 + 17));
    const team = k % 7 === 6 || teamIds.length === 0 ? null : teamIds[k % teamIds.length];
    db.run(
      'INSERT INTO players (id, nickname, real_name, country, avatar, steam_id, team_id, extra, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?)',
      [
        id,
        round ? `${NICKS[k % NICKS.length]}${round}` : NICKS[k % NICKS.length],
        real,
        COUNTRIES[k % COUNTRIES.length],
        avatar,
        steam,
        team,
        '',
        now,
        now,
      ],
    );
  }
  for (let c = 0; c < coaches; c++) {
    db.run('INSERT INTO coaches (id, name, steam_id, created_at) VALUES (?,?,?,?)', [
      uuid(c, 'cccc'),
      c === coaches - 1 ? '' : `${FIRST[(c * 5) % FIRST.length]} ${LAST[(c * 3) % LAST.length]}`,
      String(76561197960000000n + BigInt(c * 104729)),
      now,
    ]);
  }
  const tournamentIds = TOURNAMENTS.map(([name, code, color], i) => {
    const id = uuid(i, 'dddd');
    if (matches)
      db.run(
        'INSERT INTO tournaments (id, name, short_code, color, secondary_color, created_at, updated_at) VALUES (?,?,?,?,?,?,?)',
        [id, name, code, color, color, now, now],
      );
    return id;
  });
  for (let m = 0; m < matches; m++) {
    const format = FORMATS[m % FORMATS.length];
    const at = now + (m - Math.floor(matches / 2)) * 3_600_000;
    const past = at < now - 1_800_000;
    const live = !past && at <= now + 1_800_000;
    const [a, b] = past ? [WINS[format], m % WINS[format]] : live ? [1, 0] : [0, 0];
    const [scoreA, scoreB] = m % 3 ? [a, b] : [b, a];
    db.run(
      'INSERT INTO matches (id, tournament_id, team_a_id, team_b_id, format, vetos, score_a, score_b, scheduled_at, started_at, ended_at, extra, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)',
      [
        uuid(m, 'eeee'),
        m % 3 === 2 ? null : tournamentIds[m % TOURNAMENTS.length],
        teamIds[m % teams],
        teamIds[(m * 7 + 3) % teams] === teamIds[m % teams] ? teamIds[(m + 1) % teams] : teamIds[(m * 7 + 3) % teams],
        format,
        '[]',
        scoreA,
        scoreB,
        at,
        past || live ? at : null,
        past ? at + 5_400_000 : null,
        '',
        now,
        now,
      ],
    );
  }
  db.run('COMMIT');
  writeFileSync(file, Buffer.from(db.export()));
  db.close();
}

/** The image store's folder, as the running program resolves it. */
export async function imageStoreDir(d) {
  const r = await d.invoke('avatar_abs_path', { relative: 'avatars/x.png' });
  if (!r.ok) throw new Error(`avatar_abs_path: ${JSON.stringify(r.value)}`);
  return dirname(dirname(r.value));
}

/**
 * Inserts `teams` ({ id, name, tag, country, color, logo }) through the program's database, the
 * secondary colour that of the team; `logo`, an RGB triple, is drawn into a logo in the image
 * store (no logo without it).
 */
export async function insertTeams(d, teams, now = Date.now()) {
  const dir = await imageStoreDir(d);
  mkdirSync(join(dir, 'logos'), { recursive: true });
  const { execute } = database(d);
  for (const { id, name, tag, country, color, logo: rgb } of teams) {
    let logo = null;
    if (rgb) {
      logo = `logos/${id}.png`;
      writeFileSync(join(dir, logo), png(96, [16, 14, 21], rgb));
    }
    await execute(
      'INSERT INTO teams (id, name, tag, country, color, secondary_color, logo, extra, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $5, $6, $7, $8, $8)',
      [id, name, tag, country, color, logo, '', now],
    );
  }
}

// A signed-in program on `env`'s fresh home whose database holds the rows `seedRosters` writes:
// started once so that it creates its database, stopped, seeded, and started again.
export async function startSeeded(env, counts) {
  storeSignIn(env);
  const first = await startSignedIn(env);
  const dir = await imageStoreDir(first);
  await new Operator(first).go('/players');
  // The empty list's own words, not the loading line: the database has been created by then.
  await waitFor(
    () => first.exec(`const e = document.querySelector('.players-empty'); return !!e && !e.textContent.endsWith('…')`),
    { what: 'the database created' },
  );
  await first.stop();
  await seedRosters(env, dir, counts);
  return startSignedIn(env);
}
