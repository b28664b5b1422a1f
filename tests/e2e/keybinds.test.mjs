// A HUD's keybinds under a German keyboard layout, with the X server's keyboard only: a bind
// captured by pressing Z is "Z", a "[" is refused with its text, one combination on two actions
// and a bare key are pointed out; with the overlay open, Z fires the action, and after the
// layout changes back the grab follows Z to its new key.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { waitFor } from './lib/webdriver.mjs';
import { windowsNamed, xdotool } from './lib/procs.mjs';
import { openSignedIn } from './lib/signedIn.mjs';
import { pageHelpers, screenshot } from './lib/page.mjs';
import { installHud, readHudJson } from './lib/hudFiles.mjs';
import { keys } from './lib/keyboard.mjs';
import { zipFiles } from '../../web/scripts/zip.mjs';

let env;
let d;
let account;
const { text, texts, clickOk } = pageHelpers(() => d);
const layout = (name) => execFileSync('setxkbmap', [name]);
const row = (action) => `tr[data-action="${action}"]`;
const notes = (action) => texts(`${row(action)} .hud-bind-warning`);

before(async () => {
  layout('us');
  ({ env, d, account } = await openSignedIn());
  await installHud(
    d,
    env,
    zipFiles([
      [
        'manifest.json',
        JSON.stringify({ slug: 'deck', name: 'Deck', version: '1.0.0', author: 'Inkwell', entry: 'index.html' }),
      ],
      ['index.html', '<!doctype html><title>deck</title>'],
      [
        'mokrel-keybinds.json',
        JSON.stringify([
          { action: 'toggle_scoreboard', bind: 'Alt+1', label: 'Toggle scoreboard' },
          { action: 'swap', bind: 'F7', label: 'Swap sides' },
        ]),
      ],
    ]),
  );
  await clickOk('a.sidebar-link[href="/huds"]');
  await waitFor(() => text('.hud-card[data-slug="deck"] .hud-card-name'), { what: 'the card of deck' });
});

after(async () => {
  layout('us');
  await d?.quit();
  await account?.close();
});

// Starts a capture on the action's bind button and presses the keys on the X keyboard.
async function capture(action, ...names) {
  await clickOk(`${row(action)} .hud-bind`);
  await waitFor(async () => (await text(`${row(action)} .hud-bind`)) === 'Press a key…', { what: 'the capture' });
  keys(...names);
  await waitFor(async () => (await text(`${row(action)} .hud-bind`)) !== 'Press a key…', {
    what: `the capture of ${names}`,
  });
}

test('under a German layout Z is Z, "[" is refused, a bare key and a clash are pointed out', async () => {
  layout('de');
  await clickOk('.hud-card[data-slug="deck"] [aria-label="Keybinds"]');
  await waitFor(() => text(`${row('swap')} .hud-bind`), { what: 'the keybinds' });

  await capture('toggle_scoreboard', 'z');
  assert.equal(await text(`${row('toggle_scoreboard')} .hud-bind`), 'Z');
  assert.deepEqual(await notes('toggle_scoreboard'), [
    'No Ctrl, Alt or Meta: while the overlay is open, this key stops working in every other program.',
  ]);

  // "[" is AltGr+8 here. The HUD's own F7 stays, a bare key too.
  await capture('swap', 'ctrl+bracketleft');
  assert.equal(await text(`${row('swap')} .hud-bind`), 'F7');
  assert.deepEqual(await notes('swap'), [
    'Ctrl+[ cannot be used as a shortcut. Choose a letter, a digit, F1–F24, an arrow, a keypad key or a named key such as Space.',
    'No Ctrl, Alt or Meta: while the overlay is open, this key stops working in every other program.',
  ]);
  await new Promise((r) => setTimeout(r, 400));
  screenshot('keybinds-refused');

  await capture('swap', 'z');
  const clash = (other) => `Also bound to ${other}: only one of them will work.`;
  assert.deepEqual((await notes('swap')).slice(1), [clash('Toggle scoreboard')]);
  assert.deepEqual((await notes('toggle_scoreboard')).slice(1), [clash('Swap sides')]);
  await new Promise((r) => setTimeout(r, 400));
  screenshot('keybinds-warnings');

  await capture('swap', 'F8');
  assert.deepEqual(await notes('swap'), [
    'No Ctrl, Alt or Meta: while the overlay is open, this key stops working in every other program.',
  ]);
  await clickOk('.hud-keybinds-editor .editor-footer .mokbtn.primary');
  await waitFor(
    () => {
      const o = readHudJson(env, 'deck', '_keybinds.json');
      return o?.toggle_scoreboard === 'Z' && o?.swap === 'F8';
    },
    { what: '_keybinds.json with Z and F8' },
  );
  keys('Escape');
  await waitFor(() => d.exec(`return !document.querySelector('.hud-keybinds-editor')`), { what: 'the editor closed' });
});

test('with the overlay open Z fires its action, and follows Z when the layout changes', async () => {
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
  const { port } = server.address();
  try {
    layout('de');
    assert.deepEqual(await d.invoke('open_hud_overlay', { slug: 'deck', port }), { ok: true, value: null });
    await waitFor(() => windowsNamed('^mokrel overlay · deck$').length === 1, { what: 'the overlay' });
    xdotool('key', '--clearmodifiers', 'z');
    await waitFor(() => actions.length === 1, { what: 'the action of Z' });
    // On the US layout y sits where the German z was: it fires nothing, z fires again.
    layout('us');
    await new Promise((r) => setTimeout(r, 500));
    xdotool('key', '--clearmodifiers', 'y');
    await new Promise((r) => setTimeout(r, 700));
    assert.equal(actions.length, 1, 'y fired the action');
    xdotool('key', '--clearmodifiers', 'z');
    await waitFor(() => actions.length === 2, { what: 'the action of Z on the US layout' });
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(actions, ['toggle_scoreboard', 'toggle_scoreboard']);
  } finally {
    await d.invoke('close_hud_overlay', { slug: 'deck' });
    server.close();
  }
});
