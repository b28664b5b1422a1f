// The HUD library and HUD Studio in the real binary, with the sidecar it starts: install from
// the file dialog and by a drop, open and close an overlay, edit a panel value, a colour and a
// keybind, re-install a newer version, delete; then the Studio HUD laid out in HUD Studio and
// drawn over the replayed game feed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD, waitFor } from './lib/webdriver.mjs';
import { windowsNamed } from './lib/procs.mjs';
import { openSignedIn } from './lib/signedIn.mjs';
import { pageHelpers, screenshot } from './lib/page.mjs';
import { hudDir as hudDirOf, readHudJson } from './lib/hudFiles.mjs';
import { focusMain, keys } from './lib/keyboard.mjs';
import { dropFiles } from './lib/drag.mjs';
import { pickInFileDialog } from './lib/fileDialog.mjs';
import { zipFiles } from '../../web/scripts/zip.mjs';

let env;
let d;
let account;
let feed;
const work = mkdtempSync(join(tmpdir(), 'mokrel-huds-'));
const FIXTURES = process.env.MOKREL_FIXTURES ?? new URL('../../../shared/fixtures', import.meta.url).pathname;

const hudDir = (slug) => hudDirOf(env, slug);
const readJson = (slug, file) => readHudJson(env, slug, file);

// A small PNG of one colour, made by ImageMagick.
function png(color, size) {
  const file = join(work, `${color.replace('#', '')}-${size}.png`);
  execFileSync('convert', ['-size', size, `xc:${color}`, file]);
  return readFileSync(file);
}

function novaPackage(version) {
  return zipFiles([
    [
      'manifest.json',
      JSON.stringify({
        slug: 'nova',
        name: 'Nova',
        version,
        author: 'Inkwell',
        description: 'Clean broadcast HUD with a compact match bar.',
        primaryColor: '#2dd4bf',
        entry: 'index.html',
        tags: ['clean', 'esl'],
      }),
    ],
    [
      'index.html',
      `<!doctype html><title>nova</title><body style="background:transparent"><div id="v">${version}</div></body>`,
    ],
    [
      'mokrel-panel.json',
      JSON.stringify([
        {
          name: 'general',
          label: 'General',
          inputs: [
            { name: 'title', label: 'Event title', type: 'text', placeholder: 'Grand final' },
            { name: 'showMoney', label: 'Show money', type: 'toggle', default: true },
            { name: 'rounds', label: 'Rounds', type: 'number', default: 24 },
          ],
        },
        { name: 'sponsors', label: 'Sponsors', inputs: [{ name: 'logos', label: 'Logos', type: 'images', max: 4 }] },
      ]),
    ],
    [
      'colors.json',
      JSON.stringify({
        version: 1,
        colors: [
          { key: 'ct', default: '#5b9bd5' },
          { key: 't', default: '#d9a441' },
        ],
      }),
    ],
    [
      'mokrel-keybinds.json',
      JSON.stringify([
        { action: 'toggle_scoreboard', bind: 'F6', label: 'Toggle scoreboard' },
        { action: 'swap', bind: 'F7' },
      ]),
    ],
    ['preview.png', png('#134e4a', '320x180')],
    ['thumb.png', png('#ffffff', '48x48')],
  ]);
}

const arcPackage = () =>
  zipFiles([
    [
      'manifest.json',
      JSON.stringify({
        slug: 'arc',
        name: 'Arc Broadcast',
        version: '2.3.1',
        author: 'Halden',
        description: 'Bold side bars, big numbers.',
        primaryColor: '#f97316',
        tags: ['bold'],
      }),
    ],
    ['index.html', '<!doctype html><title>arc</title>'],
    ['banner.png', png('#7c2d12', '320x180')],
  ]);

// A file written to disk and dragged with the X pointer from the drag source onto the drop zone.
async function dropFile(name, bytes) {
  const dir = join(work, 'drops', String(Date.now()));
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, name), bytes);
  await dropFiles(d, [join(dir, name)], '.huds-drop');
}

const { text, texts, click, clickOk } = pageHelpers(() => d);
const card = (slug) => `.hud-card[data-slug="${slug}"]`;
// Sets a field as typing would, through the setter React listens to.
const typeInto = (selector, value) =>
  d.exec(
    `const el = document.querySelector(arguments[0]);
     const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     el.focus(); set.call(el, arguments[1]); el.dispatchEvent(new Event('input', { bubbles: true }));
     el.dispatchEvent(new Event('change', { bubbles: true })); el.blur(); return true;`,
    [selector, value],
  );
const go = (path) =>
  d.exec(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate')); return true;`, [path]);

// The colour of one screen pixel, "#rrggbb".
function pixel(x, y) {
  const out = execFileSync('import', ['-window', 'root', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], {
    encoding: 'utf8',
  });
  return /#([0-9A-F]{6})/i.exec(out)?.[0].toLowerCase();
}

before(async () => {
  ({ env, d, account } = await openSignedIn());
  await clickOk('a.sidebar-link[href="/huds"]');
  await waitFor(() => text('.huds-empty'), { what: 'the empty library' });
});

after(async () => {
  feed?.kill();
  await d?.quit();
  await account?.close();
});

test('install from the dialog and by a drop, overlay open and closed', async () => {
  writeFileSync(join(env.HOME, 'nova-1.0.0.zip'), novaPackage('1.0.0'));
  await clickOk('.mokpagehead-right .mokbtn.primary');
  await pickInFileDialog('^Choose HUD \\.zip$', '~/nova-1.0.0.zip', () =>
    waitFor(() => text(`${card('nova')} .hud-card-name`), { what: 'the card of nova' }),
  );
  assert.match(await text(`${card('nova')} .hud-card-meta`), /^v1\.0\.0 · \d+\.\d KB$/);

  // Dragged from another program's window: no file reaches the page, the host hands it the path.
  await dropFile('readme.txt', 'not a package');
  await waitFor(async () => (await text('.toast.toast-bad')) === 'Only .zip files supported', {
    what: 'the refusal toast',
  });
  screenshot('library-refused-drop');
  // A link, as a browser offers one, brings no local file.
  await dropFiles(d, ['https://example.org/huds/arc.zip'], '.huds-drop');
  await waitFor(async () => (await text('.toast.toast-bad:last-child')) === 'The drop brought no file to install', {
    what: 'the no-file toast',
  });
  screenshot('library-drop-without-file');
  assert.equal(await text('.moktab'), 'Installed · 1');

  // A zip dropped beside the zone, which nothing takes, and a link dropped right after onto the
  // zone: the zone gets what its own drop brought, no file, and installs nothing.
  // Counted among the toasts that come after this point: the ones shown already are marked, since
  // a new toast can push an old one with the same text out (at most three are shown).
  await d.exec(`document.querySelectorAll('.toast').forEach((t) => t.setAttribute('data-before', ''))`);
  const noFile = () =>
    texts('.toast.toast-bad:not([data-before])').then(
      (t) => t.filter((x) => x === 'The drop brought no file to install').length,
    );
  const before = 0;
  const beside = join(work, 'drops', 'beside');
  mkdirSync(beside, { recursive: true });
  writeFileSync(join(beside, 'ARC.zip'), arcPackage());
  await dropFiles(d, [join(beside, 'ARC.zip')], '.mokpagehead-title');
  await dropFiles(d, ['https://example.org/huds/arc.zip'], '.huds-drop');
  await waitFor(async () => (await noFile()) > before, { what: 'the no-file toast after the unclaimed zip' });
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(await text('.moktab'), 'Installed · 1');
  assert.equal(existsSync(hudDir('arc')), false, 'the zip dropped beside the zone was installed');
  // A folder says it is one.
  await dropFiles(d, [beside], '.huds-drop');
  await waitFor(
    async () =>
      (await texts('.toast.toast-bad')).includes(
        "beside is a folder: folders can't be installed. Drop the HUD's .zip file.",
      ),
    { what: 'the folder toast' },
  );
  screenshot('library-drop-folder');
  await dropFile('ARC.ZIP', arcPackage());
  await waitFor(() => text(`${card('arc')} .hud-card-name`), { what: 'the card of arc' });
  assert.equal(await text('.moktab'), 'Installed · 2');
  assert.ok(existsSync(join(hudDir('arc'), '_pack.zip')));
  // The banner stands in for the missing preview.
  await waitFor(
    () =>
      d.exec(`return document.querySelector(arguments[0] + ' .hud-card-image')?.src.includes('banner.png')`, [
        card('arc'),
      ]),
    { what: 'the banner' },
  );
  await new Promise((r) => setTimeout(r, 1300));
  screenshot('library');

  await clickOk(`${card('nova')} [aria-label="Open overlay (in-game)"]`);
  const [overlay] = await waitFor(
    () => {
      const w = windowsNamed('^mokrel overlay · nova$');
      return w.length ? w : null;
    },
    { what: 'the overlay window' },
  );
  assert.ok(overlay);
  await waitFor(() => click(`${card('nova')} [aria-label="Close overlay"]`), { what: 'the close button' });
  await waitFor(() => windowsNamed('^mokrel overlay · nova$').length === 0, { what: 'the overlay to close' });
  await waitFor(
    () =>
      d.exec(`return !!document.querySelector(arguments[0])`, [
        `${card('nova')} [aria-label="Open overlay (in-game)"]`,
      ]),
    { what: 'the button to read open again' },
  );
});

test('a panel value, a colour and a keybind land in the HUD folder and survive a newer version', async () => {
  await clickOk(`${card('nova')} [aria-label="Configure"]`);
  await waitFor(() => d.exec(`return !!document.querySelector('.hud-config-pane input[type=text]')`), {
    what: 'the panel',
  });
  await typeInto('.hud-config-pane input[type=text]', 'Grand Final');
  await waitFor(() => readJson('nova', '_config.json')?.general?.title === 'Grand Final', { what: '_config.json' });
  await waitFor(async () => (await text('.hud-save-status'))?.includes('Saved'), { what: 'the saved status' });
  screenshot('config-editor');
  await clickOk('.hud-config-editor .editor-close');

  await clickOk(`${card('nova')} [aria-label="Colours"]`);
  await clickOk('.hud-color-row[data-side="ct"] .cpick-trigger');
  await clickOk('[aria-label="#ef4444"]');
  await clickOk('.hud-colors-editor .editor-footer .mokbtn.primary');
  await waitFor(() => readJson('nova', '_colors.json')?.ct === '#EF4444', { what: '_colors.json' });
  await clickOk('.hud-colors-editor .editor-close');

  await clickOk(`${card('nova')} [aria-label="Keybinds"]`);
  focusMain();
  await clickOk('tr[data-action="toggle_scoreboard"] .hud-bind');
  await waitFor(async () => (await text('tr[data-action="toggle_scoreboard"] .hud-bind')) === 'Press a key…', {
    what: 'the capture',
  });
  keys('ctrl+shift+k');
  await waitFor(async () => (await text('tr[data-action="toggle_scoreboard"] .hud-bind')) === 'Ctrl+Shift+K', {
    what: 'the captured bind',
  });
  await clickOk('.hud-keybinds-editor .editor-footer .mokbtn.primary');
  const stored = { bind: 'Ctrl+Shift+KeyK', label: 'Ctrl+Shift+K' };
  await waitFor(
    () => JSON.stringify(readJson('nova', '_keybinds.json')?.toggle_scoreboard) === JSON.stringify(stored),
    {
      what: '_keybinds.json',
    },
  );
  screenshot('keybinds-editor');
  await clickOk('.hud-keybinds-editor .editor-close');

  await dropFile('nova-1.1.0.zip', novaPackage('1.1.0'));
  await waitFor(async () => (await text(`${card('nova')} .hud-card-meta`))?.startsWith('v1.1.0'), {
    what: 'the newer version',
  });
  assert.equal(readJson('nova', '_config.json').general.title, 'Grand Final');
  assert.equal(readJson('nova', '_colors.json').ct, '#EF4444');
  assert.deepEqual(readJson('nova', '_keybinds.json').toggle_scoreboard, stored);
  assert.match(readFileSync(join(hudDir('nova'), 'index.html'), 'utf8'), /1\.1\.0/);
});

test('delete asks, then removes the card and the files', async () => {
  await clickOk(`${card('arc')} [aria-label="Delete"]`);
  await waitFor(
    async () => (await text('.confirm-message')) === 'Delete HUD "Arc Broadcast"? This removes installed files.',
    { what: 'the question' },
  );
  await clickOk('.confirm-actions .mokbtn.danger');
  await waitFor(async () => await d.exec(`return !document.querySelector(arguments[0])`, [card('arc')]), {
    what: 'the card to go',
  });
  assert.equal(existsSync(hudDir('arc')), false);
  assert.equal(await text('.moktab'), 'Installed · 1');
});

// The game feed with the token the program hands its sidecar, as the game's cfg would send it.
function feedFolder() {
  const dir = join(work, 'gsi');
  mkdirSync(dir, { recursive: true });
  for (const f of readdirSync(join(FIXTURES, 'gsi')).filter((n) => n.endsWith('.json'))) {
    const post = JSON.parse(readFileSync(join(FIXTURES, 'gsi', f), 'utf8'));
    post.auth = { token: process.env.MOKREL_GSI_TOKEN ?? 'vintor' };
    writeFileSync(join(dir, f), JSON.stringify(post));
  }
  return dir;
}

test('the Studio HUD draws the layout saved in HUD Studio over the replayed game feed', async () => {
  const studioZip = readFileSync(join(BUILD, 'huds', 'studio-1.0.0.zip'));
  await dropFile('studio-1.0.0.zip', studioZip);
  await waitFor(() => text(`${card('studio')} .hud-card-name`), { what: 'the studio card' });

  feed = spawn(join(BUILD, 'bin', 'gamefeed'), ['--gsi', feedFolder(), '--interval-ms', '400', '--loop'], {
    stdio: 'ignore',
  });

  await go('/hud-studio');
  await waitFor(() => d.exec(`return !!document.querySelector('.studio-canvas')`), { what: 'HUD Studio' });
  // Match bar in the Hydra style on an opaque green panel at (200, 600).
  await clickOk('.studio-element-row[data-element="matchbar"]');
  await clickOk('.studio-pill:nth-child(3)');
  assert.equal(await text('.studio-pill.on'), 'Hydra');
  await typeInto('.studio-row-2 label:nth-child(1) input', '200');
  await typeInto('.studio-row-2 label:nth-child(2) input', '600');
  // The panel colour and opacity through their own controls.
  const stored = await d.exec(`return JSON.parse(localStorage.getItem('mokrel.hudStudio.config'))`);
  assert.deepEqual([stored.elements[0].styleId, stored.elements[0].x, stored.elements[0].y], ['hydra', 200, 600]);
  await clickOk('.studio-color[data-field="Panel"] .cpick-trigger');
  await clickOk('[aria-label="#10b981"]');
  await clickOk('.studio-color[data-field="Panel"] .cpick-trigger');
  await d.exec(
    `const r = [...document.querySelectorAll('.studio-slider')].find((l) => l.textContent.startsWith('Panel opacity')).querySelector('input');
     const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     set.call(r, '1'); r.dispatchEvent(new Event('input', { bubbles: true })); return true;`,
  );
  await waitFor(
    async () =>
      (await d.exec(`return JSON.parse(localStorage.getItem('mokrel.hudStudio.config')).theme`)).panelOpacity === 1,
    { what: 'the opacity' },
  );
  screenshot('hud-studio');
  await clickOk('.mokpagehead-right .mokbtn.primary');
  await waitFor(() => readJson('studio', '_config.json')?.elements?.[0]?.styleId === 'hydra', {
    what: "the studio's _config.json",
  });
  const saved = readJson('studio', '_config.json');
  assert.deepEqual(
    [saved.elements[0].x, saved.elements[0].y, saved.theme.panelBg, saved.theme.panelOpacity],
    [200, 600, '#10b981', 1],
  );

  assert.deepEqual(await d.invoke('open_hud_overlay', { slug: 'studio', port: 9940 }), { ok: true, value: null });
  await waitFor(() => windowsNamed('^mokrel overlay · studio$').length === 1, { what: 'the studio overlay' });
  // The overlay covers a 1920 x 1080 screen, so canvas px are screen px: inside the match bar's
  // panel, away from its text, the panel colour shows.
  await waitFor(() => pixel(206, 635) === '#10b981', {
    what: 'the saved match bar drawn over the game feed',
    timeout: 20000,
  });
  screenshot('studio-overlay');
  assert.deepEqual(await d.invoke('close_hud_overlay', { slug: 'studio' }), { ok: true, value: null });
});
