// The roster screens in the real binary: a team with a logo and colours, a player with a
// country, a team and a dropped avatar, coaches with a refused duplicate SteamID, searching
// each screen, and everything found again after a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { waitFor } from './lib/webdriver.mjs';
import { openSignedIn, startSignedIn } from './lib/signedIn.mjs';
import { Operator } from './lib/operator.mjs';
import { screenshot } from './lib/page.mjs';

let env;
let d;
let op;
let account;

before(async () => {
  ({ env, d, account } = await openSignedIn());
  op = new Operator(d);
});

after(async () => {
  await d?.quit();
  await account?.close();
});

const assetFile = (src) => decodeURIComponent(src.replace(/^asset:\/\/localhost\//, '').replace(/\?t=\d+$/, ''));

const imageLoaded = (css) =>
  d.exec(
    `const i = document.querySelector(arguments[0]); return !!i && i.complete && i.naturalWidth > 0 ? i.src : null;`,
    [css],
  );

test('a team with a logo and colours', async () => {
  await op.go('/teams');
  await waitFor(() => op.text('.teams-empty').then((t) => t === 'No teams yet. Click New team to add the first one.'), {
    what: 'the empty teams screen',
  });
  await op.clickText('.teams button', 'New team');
  await waitFor(() => d.exec(`return document.activeElement?.id === 'team-name'`), { what: 'the name field focused' });
  await op.type('#team-name', 'Quartz Otters');
  await op.type('#team-tag', 'qrtzotters');
  assert.equal(await d.exec(`return document.getElementById('team-tag').value`), 'QRTZOT');
  await op.drop('.team-logo-col .img-zone', 'otters.png', '#3b82f6');
  await waitFor(() => imageLoaded('.team-logo-col .img-img'), { what: 'the logo preview' });
  await op.click('.cpick-trigger');
  await op.click('[aria-label="#3b82f6"]');
  await op.keys('\uE00C'); // Escape closes the colour panel only
  assert.ok(await d.exec(`return !!document.querySelector('.team-editor')`), 'the editor stayed open');
  await op.clickText('.team-editor button', 'Create team');
  await waitFor(() => op.texts('.team-card h3').then((t) => t.join() === 'Quartz Otters'), { what: 'the team card' });
  assert.equal(await op.text('.team-card-tag'), 'QRTZOT');
  await waitFor(() => imageLoaded('.team-card-logo img'), { what: 'the card logo' });
  const bar = await d.exec(`return getComputedStyle(document.querySelector('.team-card-bar')).backgroundColor`);
  assert.equal(bar, 'rgb(59, 130, 246)');
  await op.clickText('.teams button', 'New team');
  await op.type('#team-name', 'Night Owls');
  await op.clickText('.team-editor button', 'Create team');
  await waitFor(() => op.texts('.team-card h3').then((t) => t.join() === 'Night Owls,Quartz Otters'), {
    what: 'two cards',
  });
});

test('a player with a country, a team and a dropped avatar; edited; another deleted', async () => {
  await op.go('/players');
  await waitFor(() => op.text('.players-empty').then((t) => t?.startsWith('No players yet')), {
    what: 'the empty players screen',
  });
  await op.clickText('.players button', 'New player');
  await waitFor(() => d.exec(`return document.activeElement?.id === 'nickname'`), { what: 'the nickname focused' });
  await op.type('#nickname', '  br1ar ');
  await op.type('#realName', 'Ivo Stellmark');
  // Type-to-search on the country field, then Tab picks and moves on to the Steam ID.
  await d.exec(`document.querySelector('.country-trigger').focus()`);
  await op.keys('g');
  await waitFor(() => d.exec(`return document.activeElement?.className === 'country-search-input'`), {
    what: 'the country search',
  });
  await op.keys('erm\uE004');
  await waitFor(() => d.exec(`return document.activeElement?.id === 'steamId'`), { what: 'the focus on the Steam ID' });
  assert.equal(await op.text('.country-trigger .country-name'), 'Germany');
  await op.keys('76561199482017365');
  await op.click('.team-trigger');
  await waitFor(() => op.texts('.team-item .team-name').then((t) => t.includes('Quartz Otters')), {
    what: 'the team list',
  });
  await op.clickText('.team-item', 'Quartz OttersQRTZOT');
  // A text file is refused, nothing is stored; then the avatar.
  const notes = join(env.HOME, 'notes.txt');
  writeFileSync(notes, 'scouting notes');
  await op.dropFile('.editor-avatar-col .img-zone', notes);
  await waitFor(
    () =>
      op
        .text('.editor-avatar-col .img-error')
        .then((t) => t === 'The file is not an image (PNG, JPEG, WebP, GIF or AVIF).'),
    {
      what: 'the refusal',
    },
  );
  assert.equal(existsSync(join(env.XDG_CONFIG_HOME, 'mokrel', 'avatars')), false);
  screenshot('player-editor-refused-drop');
  // A photo saved as JPEG under a .png name, as cameras and chat programs give them: stored
  // under the name of what it is.
  const photo = join(env.HOME, 'br1ar.png');
  execFileSync('convert', ['-size', '64x64', 'xc:#ef4444', `jpeg:${photo}`]);
  await op.dropFile('.editor-avatar-col .img-zone', photo);
  await waitFor(() => imageLoaded('.editor-avatar-col .img-img'), { what: 'the avatar preview' });
  assert.equal(await op.text('.editor-avatar-col .img-error'), null, 'the refusal is gone with the next drop');
  screenshot('player-editor-dropped-avatar');
  await op.clickText('.editor button', 'Create player');
  await waitFor(() => op.texts('.players-nick').then((t) => t.join() === 'br1ar'), { what: 'the new row' });
  const row = await d.exec(`const r = document.querySelector('.players-row');
    return { country: r.querySelector('.players-country').textContent, team: r.querySelector('.players-team').textContent,
             steam: r.querySelector('.players-steam').textContent, real: r.querySelectorAll('.players-mute')[0].textContent };`);
  assert.deepEqual(row, { country: 'DE', team: 'QRTZOT', steam: '76561199482017365', real: 'Ivo Stellmark' });
  const src = await waitFor(() => imageLoaded('.players-avatar img'), { what: 'the avatar from the asset scheme' });
  assert.match(src, /^asset:\/\/localhost\/.*avatars%2F[0-9a-f-]{36}\.jpg\?t=\d+$/);
  const file = assetFile(src);
  assert.ok(existsSync(file), `${file} on disk`);

  // Edit: a new real name and a new avatar; once saved, the replaced avatar file is gone.
  await op.click('.players-row [aria-label="Edit"]');
  await waitFor(() => op.text('.editor-header').then((t) => t?.startsWith('Edit player')), { what: 'the editor' });
  await op.erase('#realName');
  await op.type('#realName', 'Ivo S.');
  await op.click('.editor-avatar-col .img-btn-danger');
  await op.drop('.editor-avatar-col .img-zone', 'br1ar-2.png', '#22c55e');
  await waitFor(() => imageLoaded('.editor-avatar-col .img-img'), { what: 'the new avatar preview' });
  await op.clickText('.editor button', 'Save changes');
  await waitFor(
    () =>
      d.exec(
        `return document.querySelector('.players-row .players-mute')?.textContent === 'Ivo S.' && !document.querySelector('.editor')`,
      ),
    { what: 'the edited row' },
  );
  const src2 = await waitFor(() => imageLoaded('.players-avatar img').then((s) => s !== src && s), {
    what: 'the new avatar in the row',
  });
  await waitFor(() => !existsSync(file), { what: 'the replaced avatar file deleted' });
  assert.deepEqual(readdirSync(dirname(file)), [basename(assetFile(src2))]);

  // A second player, found by search and then deleted after the confirm box.
  await op.clickText('.players button', 'New player');
  await op.type('#nickname', 'kestrel\uE007');
  await waitFor(() => op.texts('.players-nick').then((t) => t.join() === 'br1ar,kestrel'), { what: 'two rows' });
  await op.type('.players .searchbox-input', 'qrtz');
  await waitFor(() => op.texts('.players-nick').then((t) => t.join() === 'br1ar'), { what: 'the search by team tag' });
  await op.erase('.players .searchbox-input');
  await op.type('.players .searchbox-input', 'kes');
  await waitFor(() => op.texts('.players-nick').then((t) => t.join() === 'kestrel'), {
    what: 'the search by nickname',
  });
  await op.click('.players-row [aria-label="Delete"]');
  await waitFor(() => op.text('.confirm-modal .confirm-message').then((t) => t === 'Delete player "kestrel"?'), {
    what: 'the question',
  });
  await op.click('.confirm-modal [data-answer="yes"]');
  await waitFor(() => op.text('.players-empty').then((t) => t === 'No matches for your search.'), {
    what: 'the row gone',
  });
  await op.erase('.players .searchbox-input');
  await waitFor(() => op.texts('.players-nick').then((t) => t.join() === 'br1ar'), { what: 'one player left' });
});

test('the team card shows its roster; the teams search', async () => {
  await op.go('/teams');
  await waitFor(() => op.texts('.team-card-player-nick').then((t) => t.join() === 'br1ar'), {
    what: 'the roster on the card',
  });
  await waitFor(() => imageLoaded('.team-card-player-av img'), { what: 'the roster avatar' });
  await op.type('.teams .searchbox-input', 'owl');
  await waitFor(() => op.texts('.team-card h3').then((t) => t.join() === 'Night Owls'), { what: 'the teams search' });
});

test('coaches: the duplicate SteamID is refused in the editor; the coaches search', async () => {
  await op.go('/coaches');
  await waitFor(() => op.text('.coaches-empty').then((t) => t === 'No coaches yet. Click New coach to add one.'), {
    what: 'the empty coaches screen',
  });
  const add = async (name, steam) => {
    await op.clickText('.coaches button', 'New coach');
    await waitFor(() => d.exec(`return document.activeElement?.id === 'coach-name'`), {
      what: 'the coach name focused',
    });
    await op.type('#coach-name', name);
    await op.type('#coach-steam', `${steam}\uE007`);
  };
  await add('Mira Vance', '76561198000000001');
  await waitFor(() => op.texts('.coaches-name').then((t) => t.join() === 'Mira Vance'), { what: 'the coach row' });
  await add('Copy Cat', '76561198000000001');
  const err = await waitFor(() => op.text('.editor-error'), { what: 'the duplicate error' });
  assert.equal(err, 'This SteamID already belongs to Mira Vance.');
  await op.keys('\uE00C');
  await add('Theo Brandt', '76561198000000777');
  await waitFor(() => op.texts('.coaches-name').then((t) => t.join() === 'Mira Vance,Theo Brandt'), {
    what: 'two coaches',
  });
  await op.type('.coaches .searchbox-input', '0777');
  await waitFor(() => op.texts('.coaches-name').then((t) => t.join() === 'Theo Brandt'), {
    what: 'the coaches search',
  });
});

test('after a restart everything is there again', async () => {
  await d.stop();
  d = await startSignedIn(env);
  op = new Operator(d);
  await op.go('/players');
  await waitFor(() => op.texts('.players-nick').then((t) => t.join() === 'br1ar'), {
    what: 'the player after the restart',
  });
  assert.equal(await op.text('.players-row .players-team'), 'QRTZOT');
  await waitFor(() => imageLoaded('.players-avatar img'), { what: 'the avatar after the restart' });
  await op.go('/teams');
  await waitFor(() => op.texts('.team-card h3').then((t) => t.join() === 'Night Owls,Quartz Otters'), {
    what: 'the teams after the restart',
  });
  await waitFor(() => imageLoaded('.team-card-logo img'), { what: 'the logo after the restart' });
  await op.go('/coaches');
  await waitFor(() => op.texts('.coaches-name').then((t) => t.join() === 'Mira Vance,Theo Brandt'), {
    what: 'the coaches after the restart',
  });
});
