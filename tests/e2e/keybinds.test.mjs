// A HUD's keybinds under a German keyboard layout, with the X server's keyboard only: a bind
// captured by pressing Z is named "Z" and stored by its key's place, an Ö is a letter like any
// other, a key with no name the shortcuts know is refused with its text, one key on two actions
// and a bare key are pointed out; with the overlay open, Z fires the action, and after the
// layout changes the bind stays on that very key (a US y). Then the key pressed is the key that
// fires on us,ru with the Russian group locked (and after switching groups both ways), on a
// German layout's "-" key (and not on 7), and on AZERTY's 1/& key with Ctrl.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { join } from 'node:path';
import { readFileSync } from 'node:fs';
import { BUILD, waitFor } from './lib/webdriver.mjs';
import { windowsNamed, xdotool } from './lib/procs.mjs';
import { openSignedIn } from './lib/signedIn.mjs';
import { pageHelpers, screenshot } from './lib/page.mjs';
import { actionServer, installDeck, readHudJson } from './lib/hudFiles.mjs';
import { focusMain, keyCodes, keys } from './lib/keyboard.mjs';

let env;
let d;
const appLog = () => {
  try {
    return readFileSync(join(env.XDG_CONFIG_HOME, 'mokrel', 'logs', 'app.log'), 'utf8');
  } catch {
    return '';
  }
};
let account;
const { text, texts, clickOk } = pageHelpers(() => d);
const layout = (name) => execFileSync('setxkbmap', ['-layout', name]);
const row = (action) => `tr[data-action="${action}"]`;
const notes = (action) => texts(`${row(action)} .hud-bind-warning`);

before(async () => {
  layout('us');
  ({ env, d, account } = await openSignedIn());
  await installDeck(d, env, [
    { action: 'toggle_scoreboard', bind: 'Alt+1', label: 'Toggle scoreboard' },
    { action: 'swap', bind: 'F7', label: 'Swap sides' },
  ]);
  await clickOk('a.sidebar-link[href="/huds"]');
  await waitFor(() => text('.hud-card[data-slug="deck"] .hud-card-name'), { what: 'the card of deck' });
});

after(async () => {
  layout('us');
  await d?.quit();
  await account?.close();
});

// Starts a capture on the action's bind button and presses the keys on the X keyboard: key
// names through xdotool, or `{ codes }` by key code with the layout's group left alone.
async function capture(action, ...names) {
  focusMain();
  await clickOk(`${row(action)} .hud-bind`);
  await waitFor(async () => (await text(`${row(action)} .hud-bind`)) === 'Press a key…', { what: 'the capture' });
  if (typeof names[0] === 'object') keyCodes(names[0].codes);
  else keys(...names);
  await waitFor(async () => (await text(`${row(action)} .hud-bind`)) !== 'Press a key…', {
    what: `the capture of ${names}`,
  });
}

test('under a German layout Z is Z, Ö is Ö, the menu key is refused, a bare key and a clash are pointed out', async () => {
  layout('de');
  await clickOk('.hud-card[data-slug="deck"] [aria-label="Keybinds"]');
  await waitFor(() => text(`${row('swap')} .hud-bind`), { what: 'the keybinds' });

  await capture('toggle_scoreboard', 'z');
  assert.equal(await text(`${row('toggle_scoreboard')} .hud-bind`), 'Z');
  assert.deepEqual(await notes('toggle_scoreboard'), [
    'No Ctrl, Alt or Meta: while the overlay is open, this key stops working in every other program.',
  ]);

  // Ö is a letter of this layout, taken at its key's place. The menu key has no name the
  // shortcuts know: the HUD's own F7 stays, a bare key too.
  await capture('swap', 'ctrl+odiaeresis');
  assert.equal(await text(`${row('swap')} .hud-bind`), 'Ctrl+Ö');
  assert.deepEqual(await notes('swap'), []);
  await clickOk(`${row('swap')} .hud-action`);
  await capture('swap', 'ctrl+Menu');
  assert.equal(await text(`${row('swap')} .hud-bind`), 'F7');
  assert.deepEqual(await notes('swap'), [
    'Ctrl+ContextMenu cannot be used as a shortcut. Choose a letter, a digit, F1–F24, an arrow, a keypad key or a named key such as Space.',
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
      return o?.toggle_scoreboard?.bind === 'KeyY' && o?.toggle_scoreboard?.label === 'Z' && o?.swap === 'F8';
    },
    { what: '_keybinds.json with Z at its place and F8' },
  );
  keys('Escape');
  await waitFor(() => d.exec(`return !document.querySelector('.hud-keybinds-editor')`), { what: 'the editor closed' });
});

test('with the overlay open Z fires its action, and stays on its key when the layout changes', async () => {
  const server = await actionServer();
  const { actions, port } = server;
  try {
    layout('de');
    assert.deepEqual(await d.invoke('open_hud_overlay', { slug: 'deck', port }), { ok: true, value: null });
    await waitFor(() => windowsNamed('^mokrel overlay · deck$').length === 1, { what: 'the overlay' });
    xdotool('key', '--clearmodifiers', 'z');
    await waitFor(() => actions.length === 1, { what: 'the action of Z' });
    // On the US layout y sits where the German z was: the key pressed is that key, z is not.
    layout('us');
    await new Promise((r) => setTimeout(r, 500));
    xdotool('key', '--clearmodifiers', 'z');
    await new Promise((r) => setTimeout(r, 700));
    assert.equal(actions.length, 1, 'z fired the action');
    xdotool('key', '--clearmodifiers', 'y');
    await waitFor(() => actions.length === 2, { what: 'the action of the same key on the US layout' });
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(actions, ['toggle_scoreboard', 'toggle_scoreboard']);
  } finally {
    await d.invoke('close_hud_overlay', { slug: 'deck' });
    server.close();
  }
});

// The key codes of a pc105 keyboard, whatever the layout makes of them.
const CTRL = 37;
const KEY = { m: 58, digit1: 10, digit7: 16, slash: 61 };
const ctrl = (code) => `${CTRL}+${code}`;

// Opens the editor, captures each [action, codes] and saves; each is stored as
// {bind, label} and shown by its label, for the screenshot `shot`.
async function bindAndSave(pairs, stored, shot) {
  await clickOk('.hud-card[data-slug="deck"] [aria-label="Keybinds"]');
  await waitFor(() => text(`${row('swap')} .hud-bind`), { what: 'the keybinds' });
  for (const [action, codes] of pairs) {
    await capture(action, { codes });
    assert.equal(await text(`${row(action)} .hud-bind`), stored[action].label, `${action} as shown`);
  }
  await new Promise((r) => setTimeout(r, 400));
  screenshot(shot);
  await clickOk('.hud-keybinds-editor .editor-footer .mokbtn.primary');
  await waitFor(
    () => {
      const o = readHudJson(env, 'deck', '_keybinds.json');
      return Object.entries(stored).every(([a, b]) => o?.[a]?.bind === b.bind && o?.[a]?.label === b.label);
    },
    { what: `_keybinds.json with ${JSON.stringify(stored)}` },
  );
  keys('Escape');
  await waitFor(() => d.exec(`return !document.querySelector('.hud-keybinds-editor')`), { what: 'the editor closed' });
}

// Presses `codes` and waits until the action server has seen `n` actions in all; with `none`,
// gives the press time and checks nothing more came.
async function press(server, codes, n, { group, none = false } = {}) {
  keyCodes([codes], { group, focus: false });
  if (none) {
    await new Promise((r) => setTimeout(r, 700));
    assert.equal(server.actions.length, n, `${codes} fired nothing`);
  } else {
    await waitFor(() => server.actions.length === n, { what: `action ${n} from ${codes}` });
  }
}

async function withOverlay(run) {
  const server = await actionServer();
  try {
    assert.deepEqual(await d.invoke('open_hud_overlay', { slug: 'deck', port: server.port }), {
      ok: true,
      value: null,
    });
    await waitFor(() => windowsNamed('^mokrel overlay · deck$').length === 1, { what: 'the overlay' });
    const cards = await d.invoke('read_hud_cards', { slugs: ['deck'] });
    assert.deepEqual(cards.value.deck.keybindFailures, [], 'every bind registered');
    await run(server);
  } finally {
    await d.invoke('close_hud_overlay', { slug: 'deck' });
    server.close();
  }
}

test('us,ru with the Russian group locked: the Cyrillic key is named Ь, stored by its place, and fires in both groups', async () => {
  layout('us,ru');
  keyCodes([], { group: 1, focus: false });
  await bindAndSave(
    [['toggle_scoreboard', [ctrl(KEY.m)]]],
    { toggle_scoreboard: { bind: 'Ctrl+KeyM', label: 'Ctrl+Ь' } },
    'keybinds-ru',
  );
  // The overlay opens, and registers its binds, with the Russian group locked.
  keyCodes([], { group: 1, focus: false });
  await withOverlay(async (server) => {
    await press(server, ctrl(KEY.m), 1, { group: 1 });
    await press(server, ctrl(KEY.m), 2, { group: 0 });
    await press(server, ctrl(KEY.m), 3, { group: 1 });
    assert.deepEqual(server.actions, ['toggle_scoreboard', 'toggle_scoreboard', 'toggle_scoreboard']);
  });
  keyCodes([], { group: 0, focus: false });
});

test('German layout: the "-" key is stored by its place and fires, 7 fires nothing', async () => {
  layout('de');
  await bindAndSave(
    [
      ['swap', [ctrl(KEY.slash)]],
      ['toggle_scoreboard', [ctrl(KEY.m)]],
    ],
    { swap: { bind: 'Ctrl+Slash', label: 'Ctrl+-' }, toggle_scoreboard: { bind: 'Ctrl+KeyM', label: 'Ctrl+M' } },
    'keybinds-de',
  );
  await withOverlay(async (server) => {
    await press(server, ctrl(KEY.slash), 1);
    await press(server, ctrl(KEY.digit7), 1, { none: true });
    assert.deepEqual(server.actions, ['swap']);
  });
});

test('AZERTY: Ctrl with the 1/& key is Ctrl+&, stored as the place of 1, and it fires', async () => {
  layout('fr');
  await bindAndSave(
    [['toggle_scoreboard', [ctrl(KEY.digit1)]]],
    { toggle_scoreboard: { bind: 'Ctrl+Digit1', label: 'Ctrl+&' } },
    'keybinds-fr',
  );
  await withOverlay(async (server) => {
    await press(server, ctrl(KEY.digit1), 1);
    assert.deepEqual(server.actions, ['toggle_scoreboard']);
  });
});

test('a bind another program holds is named on the card and its row, and fires once that program lets it go', async () => {
  layout('fr');
  await withHeldKey('1', async (grab, server) => {
    await waitFor(
      async () =>
        (await text('.hud-card[data-slug="deck"] .hud-card-keybinds-failed')) === 'Keybinds not working: Ctrl+&',
      { what: 'the card naming Ctrl+&' },
    );
    await new Promise((r) => setTimeout(r, 400));
    screenshot('keybinds-held-card');
    await clickOk('.hud-card[data-slug="deck"] .hud-card-keybinds-failed');
    await waitFor(() => text(`${row('toggle_scoreboard')} .hud-bind`), { what: 'the editor' });
    assert.deepEqual(await notes('toggle_scoreboard'), [
      'Not working: another program holds this combination. It is tried again every few seconds until that program lets it go.',
    ]);
    await new Promise((r) => setTimeout(r, 400));
    screenshot('keybinds-held-editor');
    keys('Escape');
    await waitFor(() => d.exec(`return !document.querySelector('.hud-keybinds-editor')`), {
      what: 'the editor closed',
    });

    // The other program lets go; the program takes the key within a few seconds, with no
    // layout change, and the card says nothing more.
    grab.kill();
    await new Promise((r) => grab.once('exit', r));
    await waitFor(
      async () => (await d.invoke('read_hud_cards', { slugs: ['deck'] })).value.deck.keybindFailures.length === 0,
      {
        what: 'no failure left',
      },
    );
    await waitFor(async () => (await text('.hud-card[data-slug="deck"] .hud-card-keybinds-failed')) === null, {
      what: 'the card no longer naming Ctrl+&',
    });
    await waitFor(() => /deck: 'Ctrl\+Digit1' \(action 'toggle_scoreboard'\) works again/.test(appLog()), {
      what: 'the app log saying the bind works again',
    });
    await press(server, ctrl(KEY.digit1), 1);
    assert.deepEqual(server.actions, ['toggle_scoreboard']);
  });
});

test('with the overlay open the editor captures a bound combination without firing it; one another program grabs goes to that program', async () => {
  layout('us');
  await withHeldKey('F9', async (_grab, server) => {
    await clickOk('.hud-card[data-slug="deck"] [aria-label="Keybinds"]');
    await waitFor(() => text(`${row('swap')} .hud-bind`), { what: 'the keybinds' });
    // Ctrl+1 is toggle_scoreboard's bind, grabbed while the overlay is open.
    await capture('swap', { codes: [ctrl(KEY.digit1)] });
    assert.equal(await text(`${row('swap')} .hud-bind`), 'Ctrl+1');
    await new Promise((r) => setTimeout(r, 400));
    screenshot('keybinds-captured-while-open');
    // The capture holds no keyboard: Ctrl+F9 reaches the program that grabbed it, and the row
    // keeps its bind (the capture ends as the window loses the keys, or says none arrived).
    focusMain();
    await clickOk(`${row('toggle_scoreboard')} .hud-bind`);
    keys('ctrl+F9');
    await waitFor(
      async () =>
        (await text(`${row('toggle_scoreboard')} .hud-bind`)) !== 'Press a key…' ||
        (await texts(`${row('toggle_scoreboard')} [role="status"]`)).length > 0,
      { what: 'the capture of a held combination ended or said so' },
    );
    if ((await text(`${row('toggle_scoreboard')} .hud-bind`)) === 'Press a key…') keys('Escape');
    await waitFor(async () => (await text(`${row('toggle_scoreboard')} .hud-bind`)) === 'Ctrl+&', {
      what: 'the bind kept',
    });
    assert.deepEqual(server.actions, [], 'a capture fired nothing');
    keys('Escape');
    await waitFor(() => d.exec(`return !document.querySelector('.hud-keybinds-editor')`), {
      what: 'the editor closed',
    });
    // The capture over, the shortcuts are grabbed again.
    await press(server, ctrl(KEY.digit1), 1);
    assert.deepEqual(server.actions, ['toggle_scoreboard']);
  });
});

// Runs `run` with Ctrl+`keysym` grabbed by another X client and the overlay open (unmapped: it
// covers the screen, and the library shows in the screenshots), counting its actions.
async function withHeldKey(keysym, run) {
  const grab = spawn(join(BUILD, 'tools', 'grab_key'), [keysym, String(1 << 2)], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const server = await actionServer();
  try {
    await new Promise((resolve, reject) => {
      grab.stdout.on('data', (b) => String(b).includes('grabbed') && resolve());
      grab.on('exit', () => reject(new Error('grab_key ended')));
    });
    assert.deepEqual(await d.invoke('open_hud_overlay', { slug: 'deck', port: server.port }), {
      ok: true,
      value: null,
    });
    await waitFor(() => windowsNamed('^mokrel overlay · deck$').length === 1, { what: 'the overlay' });
    for (const w of windowsNamed('^mokrel overlay · deck$')) xdotool('windowunmap', w);
    await run(grab, server);
  } finally {
    grab.kill();
    await d.invoke('close_hud_overlay', { slug: 'deck' });
    server.close();
  }
}
