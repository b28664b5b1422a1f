// The replays screen in the real binary with the sidecar it starts and the game feed's synthetic
// match: the wizard for OBS through to "Go to replays"; clips appearing as the feed plays; one
// played and stopped from the screen, then by the two replay hotkeys (posted by the shell) and by
// a stream deck's GET; the screen's rows against the sidecar's own status; the output switched
// to vMix and its rows; the list cleared after a question.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { BUILD, waitFor } from './lib/webdriver.mjs';
import { findProcesses, xdotool } from './lib/procs.mjs';
import { CASTER, openSignedIn } from './lib/signedIn.mjs';
import { pageHelpers, screenshot } from './lib/page.mjs';

const SIDECAR = 'http://127.0.0.1:9940/replays';
let d;
let env;
let account;
let feed;
let sidecar;

const { text, exists, click, clickOk } = pageHelpers(() => d);
// Each clip row as the screen shows it: id, what ends the row, round.
const rows = () =>
  d.exec(`return [...document.querySelectorAll('.rp-clip')].map((e) => ({
  id: e.dataset.clip, end: e.dataset.end, round: Number(e.closest('.rp-round').dataset.round) }))`);
const status = async () => (await fetch(`${SIDECAR}/status`)).json();
const putSettings = async (patch) => {
  const r = await fetch(`${SIDECAR}/settings`, {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json', Origin: 'app://localhost' },
    body: JSON.stringify(patch),
  });
  assert.equal(r.status, 200, await r.text());
};
async function press(keys) {
  xdotool('key', '--clearmodifiers', keys);
  await new Promise((r) => setTimeout(r, 200));
}
const onAir = async () => (await rows()).filter((r) => r.end === 'onAir').map((r) => r.id);

before(async () => {
  ({ d, env, account } = await openSignedIn({ user: CASTER }));
});

after(async () => {
  feed?.kill();
  sidecar?.kill();
  await d?.quit();
  await account?.close();
});

test('the wizard connects OBS, turns its buffer on, creates the scene and goes to replays', async () => {
  await clickOk('a.sidebar-link[href="/replays"]');
  await waitFor(async () => (await text('.rp-wizard-title')) === 'Connect OBS', { what: 'the wizard' });
  assert.equal(await d.exec(`return document.querySelector('.rp-next').disabled`), true);
  assert.match(await text('[data-row=connection] .rp-check-sub'), /Enable WebSocket server\. · No address is set\.$/);
  screenshot('replays-wizard');

  await d.type('.rp-host', '127.0.0.1');
  await d.type('.rp-password', 'obs-secret');
  await clickOk('.rp-connect');
  await waitFor(async () => (await text('[data-row=connection] .rp-check-sub')) === 'Connected · OBS WebSocket 5.4.2', {
    what: 'OBS connected',
  });
  // The password is stored but never comes back in clear.
  const stored = (await status()).settings.obs;
  assert.equal(stored.host, '127.0.0.1');
  assert.equal(stored.port, 4455);
  assert.notEqual(stored.password, 'obs-secret');
  assert.notEqual(stored.password, '');

  await clickOk('[data-row=buffer] .mokbtn');
  await waitFor(() => exists('[data-row=buffer].ok'), { what: 'the replay buffer on' });
  await clickOk('[data-row=scene] .mokbtn');
  await waitFor(() => exists('[data-row=scene].ok'), { what: 'the scene ready' });
  await clickOk('.rp-next');
  await waitFor(async () => (await text('.rp-wizard-title')) === 'Replays are ready', { what: 'the done step' });
  assert.equal(await text('[data-chip=output]'), 'OBS');
  screenshot('replays-wizard-done');
  await clickOk('.rp-next');
  await waitFor(() => exists('.rp-state'), { what: 'the home' });
  const s = await status();
  assert.equal(s.settings.setupDone, true);
  assert.equal(s.settings.enabled, true);
  assert.equal(await text('[data-testid=replays-state]'), 'ON');
  assert.equal(await text('.rp-empty'), 'No clips yet. They show up here as kills happen.');
});

test('clips appear as the feed plays; one is played and stopped from the screen, by the hotkeys and by a GET', async () => {
  // Long clips, so that playing lasts while the screen and the keys are driven.
  await putSettings({ timings: { preRollMs: 20000 } });
  feed = spawn(join(BUILD, 'bin', 'gamefeed'), ['--match', '--loop', '--speed', '2'], { stdio: 'ignore' });
  await waitFor(async () => (await rows()).some((r) => r.end === 'play'), { what: 'a ready clip', timeout: 60000 });
  await waitFor(async () => (await rows()).some((r) => r.end === 'missed'), { what: 'a missed clip', timeout: 60000 });
  assert.equal(await exists('.rp-warn'), false, 'the feed connects the game bridge');
  assert.match(
    await text('.rp-state-note'),
    /Stream Deck “Website” button: http:\/\/127\.0\.0\.1:9940\/replays\/play-last$/,
  );
  assert.match(await text('.rp-clip[data-end=play] .rp-clip-len'), /^0:2\d$/);
  await waitFor(async () => new Set((await rows()).map((r) => r.round)).size >= 2, {
    what: 'two rounds',
    timeout: 60000,
  });
  screenshot('replays-home');

  // From the screen.
  const first = (await rows()).find((r) => r.end === 'play');
  await clickOk(`.rp-clip[data-clip="${first.id}"] .rp-play`);
  await waitFor(async () => (await onAir()).includes(first.id), { what: 'the clip on air' });
  assert.equal((await status()).playing.clipId, first.id);
  await clickOk('.rp-stop');
  await waitFor(async () => (await onAir()).length === 0 && !(await exists('.rp-stop')), { what: 'playback stopped' });
  assert.equal((await status()).playing, null);

  // By the shell's hotkeys: Alt+Shift+R plays the last round, Alt+Shift+S stops.
  await press('alt+shift+r');
  await waitFor(async () => (await onAir()).length === 1, { what: 'the hotkey play' });
  const playing = (await status()).playing;
  assert.ok(playing, 'the sidecar plays');
  assert.deepEqual(await onAir(), [playing.clipId]);
  await press('alt+shift+s');
  await waitFor(async () => (await onAir()).length === 0, { what: 'the hotkey stop' });
  assert.equal((await status()).playing, null);

  // A stream deck's "Website" button sends a GET.
  assert.equal((await fetch(`${SIDECAR}/play-last`)).status, 200);
  await waitFor(async () => (await onAir()).length === 1, { what: 'the stream deck play' });
  await press('alt+shift+s');
  await waitFor(async () => (await onAir()).length === 0, { what: 'stopped again' });
});

test('a restarted sidecar keeps the OBS buffer and scene; the screen says the clips are gone; new clips are ready', async () => {
  await putSettings({ timings: { preRollMs: 1000 } });
  feed.kill();
  const [running] = findProcesses('/tavrel', env.HOME);
  assert.ok(running, 'the sidecar');
  process.kill(running.pid, 'SIGKILL');
  await new Promise((r) => setTimeout(r, 500));
  sidecar = spawn(join(BUILD, 'bin', 'tavrel'), [], { env: { ...process.env, ...running.env }, stdio: 'ignore' });
  await waitFor(
    () =>
      fetch(`${SIDECAR}/status`).then(
        (r) => r.ok,
        () => false,
      ),
    { what: 'the new sidecar' },
  );
  const restored = await status();
  assert.equal(restored.obs.replayBuffer, true);
  assert.equal(restored.obs.sceneReady, true);
  assert.deepEqual(restored.restore, { state: 'kept', clipsLost: true });
  const warnings = () => d.exec(`return [...document.querySelectorAll('.rp-warn')].map((e) => e.textContent.trim())`);
  await waitFor(
    async () => (await warnings()).includes('The sidecar restarted: the clips from before the restart are gone.'),
    { what: 'the lost clips said', timeout: 10000 },
  );
  assert.equal((await rows()).length, 0);
  screenshot('replays-home-restarted');
  // The game goes on: its kills are clips the output can save.
  feed = spawn(join(BUILD, 'bin', 'gamefeed'), ['--match', '--loop', '--speed', '2'], { stdio: 'ignore' });
  await waitFor(async () => (await rows()).some((r) => r.end === 'play'), {
    what: 'a ready clip after the restart',
    timeout: 60000,
  });
  assert.equal(
    (await status()).clips.some((c) => c.status === 'failed'),
    false,
  );
  await waitFor(async () => (await warnings()).length === 0, { what: 'the note gone with the new clips' });
});

test("the screen shows the sidecar's clips; switched to vMix it shows vMix's rows", async () => {
  feed.kill();
  feed = null;
  const ends = { ready: ['play', 'onAir', 'inVmix'], missed: ['missed'], failed: ['failed'], recording: ['recording'] };
  const same = async () => {
    const s = await status();
    const shown = await rows();
    if (shown.length !== s.clips.length) return false;
    const byId = new Map(shown.map((r) => [r.id, r]));
    return s.clips.every((c) => byId.get(c.id)?.round === c.round && ends[c.status].includes(byId.get(c.id).end));
  };
  await waitFor(async () => !(await status()).clips.some((c) => c.status === 'recording'), {
    what: 'the recordings saved',
  });
  await waitFor(same, { what: 'the rows of the sidecar' });

  await putSettings({ output: 'vmix', vmix: { host: '127.0.0.1' } });
  await waitFor(async () => !(await exists('.rp-play-last')), { what: 'no play button with vMix' });
  await waitFor(async () => (await rows()).some((r) => r.end === 'inVmix'), { what: 'rows in vMix' });
  assert.equal(
    (await rows()).some((r) => r.end === 'play'),
    false,
  );
  assert.match(await text('[data-testid=replays-pill]'), /^vMix/);
  assert.equal(await text('.rp-round .rp-tab'), 'main tab');
  await waitFor(same, { what: 'the vMix rows of the sidecar' });
  screenshot('replays-home-vmix');

  // Clear asks first; the answer "no" keeps the list, "yes" empties it.
  await clickOk('.rp-clear');
  await waitFor(async () => (await text('.confirm-title')) === 'Clear the clip list?', { what: 'the question' });
  assert.equal(
    await text('.confirm-message'),
    'The list starts empty, e.g. for a new match or demo. The clips stay in vMix.',
  );
  await clickOk('.confirm-actions [data-answer=no]');
  await new Promise((r) => setTimeout(r, 1200));
  assert.ok((await status()).clips.length > 0);
  await clickOk('.rp-clear');
  await clickOk('.confirm-actions [data-answer=yes]');
  await waitFor(async () => (await text('.rp-empty')) === 'No clips yet. They show up here as kills happen.', {
    what: 'the empty list',
  });
  assert.deepEqual((await status()).clips, []);
  assert.equal(await exists('.rp-clear'), false);
});
