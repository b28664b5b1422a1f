// Every failure a screen shows is said in the operator's language, in the real binary (two files
// per language, failures_<language>.test.mjs and failures_saves_<language>.test.mjs): refused
// HUD packages (each kind, a package over the unpacking cap among them), a wrong and a too large
// image, a bracket size that cannot be paired by hand, "Play last round" with no clip, a backup
// that cannot be read, a launch that fails, a device sign-out the account service refuses (said
// again after a switch of language from the top bar), a HUD file that cannot be read or saved,
// an update check that fails and a setting that cannot be saved (its toast said again after a
// switch of language). Packages and images are dragged from another program's window, the
// backup is picked in the file dialog by keyboard, text is typed with the X keyboard, the rest
// are the screens' own buttons. Each text shown is the sentence of the failures table in that
// language; with MOKREL_SCREENSHOTS set, each is photographed from the X server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  closeSync,
  ftruncateSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './webdriver.mjs';
import { appDataDir, OBSERVER, openSignedIn } from './signedIn.mjs';
import { pageHelpers, screenshot } from './page.mjs';
import { dragTo, openDragSource, screenPoint } from './drag.mjs';
import { xdotool } from './procs.mjs';
import { pickInFileDialog } from './fileDialog.mjs';
import { database } from './database.mjs';
import { insertTeams } from './rosterSeed.mjs';
import { TEAMS, teamIds } from './bracketScreen.mjs';
import { hudDir, installHud } from './hudFiles.mjs';
import { zipFiles } from '../../../web/scripts/zip.mjs';

let env;
let d;
let account;
const work = mkdtempSync(join(tmpdir(), 'mokrel-failures-'));
const { text, texts, clickOk, clickText: press, go, path } = pageHelpers(() => d);

// The page's own tables: the sentence a code is said by, and the labels of the buttons pressed.
const I18N = new URL('../../../web/i18n/', import.meta.url).pathname;
const table = (lang, ns) => JSON.parse(readFileSync(join(I18N, lang, `${ns}.json`), 'utf8'));
const at = (o, key) => key.split('.').reduce((x, k) => x?.[k], o);
const label = (lang, ns, key, values = {}) =>
  at(table(lang, ns), key).replace(/\{\{(\w+)\}\}/g, (_, name) => values[name] ?? '');
const say = (lang, code, values = {}) => label(lang, 'failures', code, values);
const english = new Set(
  Object.values(table('en', 'failures')).flatMap((v) => (typeof v === 'string' ? [v] : Object.values(v))),
);

function file(name, bytes) {
  const dir = join(work, 'files', String(Math.random()).slice(2));
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, name), bytes);
  return join(dir, name);
}

// A file of `size` bytes that takes no room on disk.
function sparse(name, size) {
  const p = file(name, '');
  const fd = openSync(p, 'r+');
  ftruncateSync(fd, size);
  closeSync(fd);
  return p;
}

const manifest = (m) => JSON.stringify({ name: 'Nova', slug: 'nova', version: '1.0.0', ...m });
const pack = (name, manifestText, more = [['index.html', '<!doctype html><title>nova</title>']]) =>
  file(name, zipFiles([['manifest.json', manifestText], ...more]));

// A package whose directory says its media.bin unpacks to 1.5 GB: over the cap of 1 GiB, refused
// before anything is unpacked (as a zip bomb's directory would be).
function unpacksTooLarge(name) {
  const zip = zipFiles(
    [
      ['manifest.json', manifest({})],
      ['index.html', '<p>'],
      ['media.bin', ''],
    ],
    { store: true },
  );
  const central = Buffer.from([0x50, 0x4b, 0x01, 0x02]);
  for (let at = zip.indexOf(central); at >= 0; at = zip.indexOf(central, at + 4)) {
    const nameLength = zip.readUInt16LE(at + 28);
    if (zip.toString('utf8', at + 46, at + 46 + nameLength) === 'media.bin') zip.writeUInt32LE(1_500_000_000, at + 24);
  }
  return file(name, zip);
}

// An installed HUD with a panel of one text field, whose values go to its _config.json; its
// author labelled the panel in the operator's language.
const PANEL_LABELS = { de: ['Allgemein', 'Titel'], ru: ['Общее', 'Заголовок'] };
const panelPackage = (lang) =>
  zipFiles([
    ['manifest.json', JSON.stringify({ name: 'Vela', slug: 'vela', version: '1.0.0' })],
    ['index.html', '<!doctype html><title>vela</title>'],
    [
      'mokrel-panel.json',
      JSON.stringify([
        {
          name: 'general',
          label: PANEL_LABELS[lang][0],
          inputs: [{ name: 'title', label: PANEL_LABELS[lang][1], type: 'text' }],
        },
      ]),
    ],
  ]);

// The account service's view of this operator's devices: this machine and a studio PC, which
// has been signed out elsewhere by the time the operator signs it out here.
const HOUR = 3600_000;
const DEVICE_ROUTES = {
  'GET /auth/devices': [
    200,
    [
      { deviceId: 'this-machine', ua: 'mokrel/1 (Windows NT 10.0; Win64; x64)', lastSeen: Date.now(), current: true },
      {
        deviceId: 'studio-pc-2',
        ua: 'mokrel/1 (Windows NT 10.0; Win64; x64)',
        lastSeen: Date.now() - 3 * HOUR,
        current: false,
      },
    ],
  ],
  'DELETE /auth/devices/': [404, { error: 'device_not_found' }],
};
const LANGUAGE_NAMES = { de: 'Deutsch', ru: 'Русский' };

// Each refusal of the HUD import, the file dragged onto the drop zone.
const HUD_REFUSALS = [
  ['invalid-zip', () => file('broken.zip', 'this is not a zip archive'), 'hud.invalid_zip'],
  ['no-manifest', () => file('bare.zip', zipFiles([['index.html', '<p>']])), 'hud.no_manifest'],
  ['manifest-not-json', () => pack('nojson.zip', '{ "name": '), 'json.invalid', { file: 'manifest.json' }],
  [
    'duplicate-field',
    () => pack('twice.zip', '{"name":"Nova","slug":"nova","slug":"nova2"}'),
    'json.duplicate_field',
    { file: 'manifest.json', field: 'slug' },
  ],
  [
    'missing-field',
    () => pack('noname.zip', '{"slug":"nova"}'),
    'json.missing_field',
    { file: 'manifest.json', field: 'name' },
  ],
  [
    'wrong-type',
    () => pack('type.zip', '{"name":7,"slug":"nova"}'),
    'json.wrong_type',
    { file: 'manifest.json', field: 'name' },
  ],
  ['slug-invalid', () => pack('slug.zip', manifest({ slug: 'Nova HUD' })), 'hud.slug_invalid', { slug: 'Nova HUD' }],
  [
    'slug-reserved',
    () => pack('reserved.zip', manifest({ slug: 'toolkit' })),
    'hud.slug_reserved',
    { slug: 'toolkit' },
  ],
  ['name-required', () => pack('blank.zip', manifest({ name: '  ' })), 'hud.name_required'],
  [
    'entry-missing',
    () => pack('entry.zip', manifest({ entry: 'main.html' })),
    'hud.entry_missing',
    { entry: 'main.html' },
  ],
  [
    'path-traversal',
    () =>
      pack('escape.zip', manifest({}), [
        ['index.html', '<p>'],
        ['../../evil.js', 'x'],
      ]),
    'hud.path_traversal',
  ],
  [
    'panel-not-a-list',
    () =>
      pack('panel.zip', manifest({}), [
        ['index.html', '<p>'],
        ['mokrel-panel.json', JSON.stringify({ general: { title: 'text' } })],
      ]),
    'json.not_a_list',
    { file: 'mokrel-panel.json' },
  ],
  ['too-large', () => sparse('huge.zip', 104_857_601), 'hud.too_large', { max: '100' }],
  ['unpacks-too-large', () => unpacksTooLarge('bomb.zip'), 'zip.unpacks_too_large', { max: '1024' }],
];

// What a shown failure must be: the sentence of its code in `lang`, and none of the English ones.
const shows = (lang, selector, code, values) => showsText(selector, say(lang, code, values));

// `want` shown in `selector`, and none of the failures' English sentences.
async function showsText(selector, want) {
  await waitFor(async () => (await texts(selector)).some((t) => t.includes(want)), {
    what: `"${want}" in ${selector}`,
  });
  for (const t of await texts(selector)) for (const en of english) assert.ok(!t.includes(en), `English shown: ${t}`);
  // A toast has come in fully before it is photographed.
  await new Promise((r) => setTimeout(r, 400));
}

// Picks `to` in the top bar's language menu, and waits until the page speaks it.
async function chooseLanguage(to) {
  await clickOk('.topbar-lang');
  await press('.topbar-lang-item', LANGUAGE_NAMES[to]);
  await waitFor(async () => (await text('a.sidebar-link[href="/huds"]'))?.trim() === label(to, 'common', 'nav.huds'), {
    what: `the sidebar in ${to}`,
  });
}

async function useLanguage(lang) {
  await d.exec(`localStorage.setItem('mokrel:lang', arguments[0]); location.reload();`, [lang]);
  await waitFor(
    () => d.exec(`return !!document.querySelector('.shell .sidebar') && document.documentElement.lang !== ''`),
    {
      what: 'the shell after the reload',
    },
  );
  await waitFor(
    async () => (await text('a.sidebar-link[href="/huds"]'))?.trim() === label(lang, 'common', 'nav.huds'),
    {
      what: `the sidebar in ${lang}`,
    },
  );
}

// Drags `files` from another program's window, in the screen's lower left corner (the screen is
// the window's default size), onto the element `css`.
async function dropFiles(files, css) {
  const source = await openDragSource(files, { x: 8, y: 752 });
  try {
    await dragTo(source, await screenPoint(d, css));
  } finally {
    source.close();
  }
}

// A failure's toast stays until read: those shown are clicked away, as an operator does who has
// read them, and the others leave by themselves.
const toastsGone = async () => {
  await d.exec(`document.querySelectorAll('.toast.toast-bad').forEach((t) => t.click()); return true;`);
  await waitFor(async () => (await texts('.toast')).length === 0, { what: 'the toasts gone', timeout: 8000 });
};
// Clicks the shown toasts away, as an operator does who has read them.
const dismissToasts = async () => {
  await d.exec(`document.querySelectorAll('.toast').forEach((t) => t.click()); return true;`);
  await toastsGone();
};

// `group`: "imports" (packages, images, brackets, replays, launch, backups) or "saves" (the
// account service's refusals, HUD files, updates, settings); a file runs one group.
export function failureScreens(lang, group) {
  before(async () => {
    const hlae = join(work, 'hlae');
    const cs2 = join(work, 'cs2');
    mkdirSync(hlae, { recursive: true });
    mkdirSync(join(cs2, 'game', 'bin', 'win64'), { recursive: true });
    mkdirSync(join(cs2, 'game', 'csgo', 'cfg'), { recursive: true });
    // HLAE without its hook library: the launch is refused natively.
    writeFileSync(join(hlae, 'HLAE.exe'), '');
    writeFileSync(join(cs2, 'game', 'bin', 'win64', 'cs2.exe'), '');
    ({ env, d, account } = await openSignedIn({
      user: { ...OBSERVER, createdAt: '2026-03-02T18:40:00Z', emailVerified: true },
      routes: DEVICE_ROUTES,
      prepare: (home) => {
        mkdirSync(appDataDir(home), { recursive: true });
        writeFileSync(
          join(appDataDir(home), 'settings.json'),
          JSON.stringify({ hlaePath: join(hlae, 'HLAE.exe'), cs2InstallDir: cs2, observerEngine: 'classic' }),
        );
      },
    }));
    await insertTeams(
      d,
      TEAMS.slice(0, 6).map(([name, tag, color]) => ({
        id: teamIds[name],
        name,
        tag,
        country: 'DE',
        color,
        logo: false,
      })),
    );
    const { execute } = database(() => d);
    await execute(
      `INSERT INTO tournaments (id, name, short_code, color, secondary_color, logo, start_date, end_date, prize_pool, organizer, country, city, venue, extra, format, bracket, team_ids, created_at, updated_at)
     VALUES ('t-six', 'Autumn Six', 'AS', '#0ea5e9', '#0ea5e9', NULL, NULL, NULL, '', '', '', '', '', '', $1, '', $2, $3, $3)`,
      [
        JSON.stringify({ preset: 'custom', stages: [{ kind: 'single_elim', teams: 6, bo: 1, finalBo: 1 }] }),
        JSON.stringify(TEAMS.slice(0, 6).map(([t]) => teamIds[t])),
        Date.now(),
      ],
    );
  });

  after(async () => {
    await d?.quit();
    await account?.close();
  });

  let shown = 'en';
  async function inLanguage() {
    if (shown !== lang) await useLanguage(lang);
    shown = lang;
  }

  if (group === 'imports') {
    test(`${lang}: each refused HUD package`, async () => {
      await inLanguage();
      // HUD packages, each refusal dragged onto the drop zone.
      await go('/huds');
      for (const [kind, make, code, values] of HUD_REFUSALS) {
        await toastsGone();
        await dropFiles([make()], '.huds-drop');
        await shows(lang, '.toast.toast-bad', code, values);
        screenshot(`${lang}-hud-${kind}`);
        await dismissToasts();
      }
    });

    test(`${lang}: a wrong and a too large image`, async () => {
      await inLanguage();
      // Images: a text file named .png and one over the cap, dropped on a new player's picture.
      await go('/players');
      await press('.mokbtn', label(lang, 'players', 'newPlayer'));
      await waitFor(() => d.exec(`return !!document.querySelector('.img-zone')`), { what: 'the picture field' });
      await dropFiles([file('notes.png', 'just some words, no picture')], '.img-zone');
      await shows(lang, '.img-error', 'image.not_image');
      screenshot(`${lang}-image-not-image`);
      await dropFiles([sparse('poster.png', 10 * 1024 * 1024 + 1)], '.img-zone');
      await shows(lang, '.img-error', 'image.too_large', { max: '10' });
      screenshot(`${lang}-image-too-large`);
      xdotool('key', 'Escape');
    });

    test(`${lang}: a bracket size that cannot be paired by hand`, async () => {
      await inLanguage();
      // A single elimination of six: generated, its top seeds get byes; an empty bracket to
      // pair by hand is refused, in the operator's words.
      await go('/matches');
      await go('/tournaments');
      await waitFor(
        () =>
          d.exec(
            `const c = [...document.querySelectorAll('.trn-card')].find((c) => c.querySelector('h3')?.textContent === 'Autumn Six');
           const b = c?.querySelector('.trn-card-icon-btn'); if (!b) return false; b.click(); return true;`,
          ),
        { what: 'the bracket button of Autumn Six' },
      );
      await press('.bracket-panel button', label(lang, 'tournaments', 'stage.init'));
      await showsText('.bracket-panel', label(lang, 'tournaments', 'bracket.initFull', { teams: 6, size: 8 }));
      screenshot(`${lang}-bracket-init-full`);
      xdotool('key', 'Escape');
    });

    test(`${lang}: "Play last round" with no clip`, async () => {
      await inLanguage();
      // Replays set up with OBS and its scene, but no round recorded yet.
      const set = await d.execAsync(
        `const done = arguments[arguments.length - 1];
       const at = (p) => 'http://127.0.0.1:9940/replays' + p;
       fetch(at('/settings'), { method: 'PUT', headers: { 'Content-Type': 'application/json' },
         body: JSON.stringify({ setupDone: true, enabled: true, obs: { host: '127.0.0.1', port: 4455, password: '' } }) })
         .then((r) => fetch(at('/obs/create-scene'), { method: 'POST' }).then((s) => done([r.status, s.status])))
         .catch((e) => done(String(e)));`,
      );
      assert.deepEqual(set, [200, 200]);
      await go('/replays');
      // Without a ready clip the button is disabled and says why.
      await showsText('[data-testid=play-last-why]', label(lang, 'replays', 'home.playLastNone'));
      const disabled = await d.exec(
        `return [...document.querySelectorAll('button.rp-play-last')].map((b) => b.disabled && b.textContent.trim());`,
      );
      assert.deepEqual(disabled, [label(lang, 'replays', 'home.playLast')]);
      screenshot(`${lang}-replays-no-clip`);
    });

    test(`${lang}: a launch that fails`, async () => {
      await inLanguage();
      await go('/settings');
      // The test launch: HLAE is there, its hook library is not.
      await toastsGone();
      await clickOk('[data-action="launch"]');
      await shows(lang, '.toast.toast-bad', 'launch.hook_missing', {
        path: join(work, 'hlae', 'x64', 'AfxHookSource2.dll'),
      });
      screenshot(`${lang}-launch-hook-missing`);
    });
    test(`${lang}: a backup that cannot be read`, async () => {
      await inLanguage();
      // A backup that is no zip, picked in the file dialog.
      writeFileSync(join(env.HOME, 'backup.zip'), 'not a backup at all');
      await go('/settings');
      await toastsGone();
      await press('.mokbtn', label(lang, 'settings', 'data.import'));
      await pickInFileDialog(`^${label(lang, 'settings', 'data.importTitle')}$`, '~/backup.zip', () =>
        shows(lang, '.toast.toast-bad', 'backup.damaged'),
      );
      screenshot(`${lang}-backup-damaged`);
    });
  }

  // What the account service refuses, and files of ours that cannot be read or written.
  if (group === 'saves') {
    test(`${lang}: a device sign-out the account service refuses, said again after a switch of language`, async () => {
      await inLanguage();
      await clickOk('.topbar-user');
      await waitFor(async () => (await path()) === '/profile', { what: 'the profile' });
      await waitFor(async () => (await texts('.profile-device')).length === 2, { what: 'the two devices' });
      // Scrolled down to the devices, with the wheel over the page.
      const page = await screenPoint(d, '.profile');
      xdotool('mousemove', String(page.x), String(page.y), 'click', '--repeat', '8', '--delay', '30', '5');
      await clickOk('.profile-device[data-device-id="studio-pc-2"] button');
      await shows(lang, '.profile-devices-error', 'account.device_not_found');
      screenshot(`${lang}-profile-device-refused`);
      // The language changed from the top bar while the refusal is shown: it is said again.
      const other = lang === 'de' ? 'ru' : 'de';
      for (const [to, name] of [
        [other, `${lang}-profile-device-refused-then-${other}`],
        [lang, null],
      ]) {
        await clickOk('.topbar-lang');
        await press('.topbar-lang-item', LANGUAGE_NAMES[to]);
        await shows(to, '.profile-devices-error', 'account.device_not_found');
        if (name) screenshot(name);
      }
    });

    test(`${lang}: a HUD file that cannot be read, and one that cannot be saved`, async () => {
      await inLanguage();
      await installHud(d, env, panelPackage(lang));
      await go('/huds');
      const configure = `.hud-card[data-slug="vela"] [aria-label="${label(lang, 'huds', 'actions.configure')}"]`;
      const config = join(hudDir(env, 'vela'), '_config.json');
      writeFileSync(config, '{ "general": ');
      await clickOk(configure);
      await shows(lang, '.hud-config-editor .editor-error', 'json.invalid', { file: '_config.json' });
      screenshot(`${lang}-hud-config-unreadable`);
      xdotool('key', 'Escape');
      await waitFor(async () => !(await d.exec(`return !!document.querySelector('.hud-config-editor')`)), {
        what: 'the editor closed',
      });
      // Read fine; then a folder takes the file's place, so what is typed cannot be saved.
      writeFileSync(config, '{}');
      await clickOk(configure);
      const field = '.hud-config-pane input[type=text]';
      await waitFor(() => d.exec(`return !!document.querySelector(arguments[0])`, [field]), { what: 'the panel' });
      rmSync(config);
      mkdirSync(join(config, 'taken'), { recursive: true });
      const at = await screenPoint(d, field);
      xdotool('mousemove', String(at.x), String(at.y), 'click', '1');
      xdotool('type', '--delay', '40', 'Grand Final');
      xdotool('key', 'Tab');
      await shows(lang, '.hud-config-pane .editor-error', 'hud.file_not_saved', { file: '_config.json' });
      screenshot(`${lang}-hud-config-not-saved`);
      xdotool('key', 'Escape');
      rmSync(config, { recursive: true });
    });

    test(`${lang}: an update check that fails`, async () => {
      await inLanguage();
      await go('/settings');
      // The update service answers the check as no update service does: not with an offer.
      await press('.mokbtn', label(lang, 'settings', 'updates.check'));
      await showsText(
        '.settings-hint',
        `${label(lang, 'settings', 'updates.checkFailed')}: ${say(lang, 'update.reply_invalid')}`,
      );
      screenshot(`${lang}-update-check-failed`);
    });

    test(`${lang}: a setting that cannot be saved, its toast said again after a switch of language`, async () => {
      await inLanguage();
      await go('/settings');
      await toastsGone();
      // A folder takes the place of settings.json: the next change cannot be written.
      const settings = join(appDataDir(env), 'settings.json');
      const kept = readFileSync(settings);
      rmSync(settings);
      mkdirSync(join(settings, 'taken'), { recursive: true });
      const notSaved = (l) =>
        label(l, 'settings', 'file.saveFailed', { error: say(l, 'store.not_saved', { file: 'settings.json' }) });
      const fail = async () => {
        await press('.settings-toggle', label(lang, 'settings', 'launch.tools'));
        await showsText('.toast.toast-bad', notSaved(lang));
      };
      const other = lang === 'de' ? 'ru' : 'de';
      try {
        await fail();
        screenshot(`${lang}-setting-not-saved`);
        // The language changed from the top bar while the toast is shown: the toast is said again
        // in it. A toast leaves after a few seconds; when it has gone before the switch is done
        // (a busy machine), the change is tried again in the first language.
        let said = false;
        for (let attempt = 0; attempt < 5 && !said; attempt++) {
          if (attempt > 0) {
            await chooseLanguage(lang);
            await toastsGone();
            await fail();
          }
          await chooseLanguage(other);
          const shown = await texts('.toast.toast-bad');
          assert.ok(!shown.some((t) => t.includes(notSaved(lang))), `still in ${lang}: ${shown}`);
          said = shown.some((t) => t.includes(notSaved(other)));
          if (said) screenshot(`${lang}-setting-not-saved-then-${other}`);
        }
        assert.ok(said, `the toast said in ${other}`);
        await chooseLanguage(lang);
      } finally {
        rmSync(settings, { recursive: true });
        writeFileSync(settings, kept);
      }
    });
  }
}
