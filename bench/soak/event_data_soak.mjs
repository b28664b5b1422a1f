// A soak of the event-data screens in the real binary: players, teams, coaches, matches,
// tournaments with their bracket dialog and editor, and a backup exported and restored, in turns
// for hours, driven as an operator does (WebDriver's element clicks and keys, the native file
// dialog through the X server). Every minute it writes the resident memory of the program, of its
// web process and of the sidecar; it writes every step that failed, and every loss of the page
// (WebDriver's session ended under it, or the program's own line that the web process ended),
// after which it starts the program again on the same home and goes on.
//
// Not part of CI. Run it in a namespace of its own, on a display of its own:
//   DISPLAY=:N scripts/isolated node bench/soak/event_data_soak.mjs <log> [hours]
// with MOKREL_BUILD_DIR naming the program folder (a frozen copy of build/ for a long run).
// SOAK_SCREENS (names joined by commas: players, teams, coaches, matches, tournament, backup,
// bracketView, which only opens and closes a bracket dialog and an editor) runs only those, and
// SOAK_SAMPLE_MS samples the memory that often instead of every minute: which screen's turns the
// memory grows with. The parts of a tournament's turn are screens of their own for the same
// question: trnCreate (made in the editor and deleted), trnFormat (and a format picked in its
// dialog), trnGenerate (and its matches generated and cleared), trnPlay (and four cards played),
// trnReopen (made, its editor opened and escaped, deleted), trnDelete (a fixture deleted from
// its card), trnEditor (a new tournament's editor filled in and cancelled), trnOpen and trnTiles
// (that editor opened and cancelled, with no teams picked or eight), trnVisit (the screen
// visited) and trnIdle (the screen shown, nothing touched). So are a matches turn's: mtVisit (the
// screen visited from another), mtTabs (its Live and All tabs), mtEditor (the New match editor
// opened and escaped), mtPick (and two teams picked in it) and mtCreate (a match created and
// deleted); formChurn puts 300 form controls into the page and takes them out again, with no
// screen involved. SOAK_KEEP_EVERY=0 deletes every
// tournament the turns make, its bracket cleared first (deleting a tournament leaves its
// matches), so the data stays the same size.
import { appendFileSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { openSignedIn, startSignedIn } from '../../tests/e2e/lib/signedIn.mjs';
import { Operator } from '../../tests/e2e/lib/operator.mjs';
import { findProcesses } from '../../tests/e2e/lib/procs.mjs';
import { waitFor } from '../../tests/e2e/lib/webdriver.mjs';
import { pickInFileDialog } from '../../tests/e2e/lib/fileDialog.mjs';
import { bracketScreen, TEAMS, teamIds } from '../../tests/e2e/lib/bracketScreen.mjs';
import { insertTeams } from '../../tests/e2e/lib/rosterSeed.mjs';

const LOG = process.argv[2] ?? 'soak.log';
const HOURS = Number(process.argv[3] ?? 2.5);
const SHOTS = join(dirname(LOG), 'shots');
const KEEP_EVERY = Number(process.env.SOAK_KEEP_EVERY ?? 3);
mkdirSync(SHOTS, { recursive: true });

const log = (kind, data = {}) =>
  appendFileSync(LOG, `${JSON.stringify({ t: new Date().toISOString(), kind, ...data })}\n`);

let env;
let d;
let op;
let account;
let turn = 0;
let shots = 0;
const counts = { turns: 0, steps: 0, failed: 0, lost: 0, reloads: 0 };

const s = {
  get d() {
    return d;
  },
  get op() {
    return op;
  },
};
const b = bracketScreen(s);
const wait = (fn, what, timeout = 30000) => waitFor(fn, { what, timeout });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- the processes and their memory ----------------------------------------------------------

const parentOf = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
};
const rssKb = (pid) => {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  } catch {
    return null;
  }
};
function processes() {
  const [program] = findProcesses('/mokrel_desktop', env.HOME);
  if (!program) return { program: null };
  const childOf = (name) =>
    findProcesses(name, env.HOME).filter((p) => {
      try {
        return parentOf(p.pid) === program.pid;
      } catch {
        return false;
      }
    });
  return {
    program: program.pid,
    web: childOf('WebKitWebProcess').map((p) => p.pid),
    network: childOf('WebKitNetworkProcess').map((p) => p.pid),
    sidecar: childOf('/tavrel').map((p) => p.pid),
  };
}
function sample() {
  const p = processes();
  if (!p.program) return log('memory', { program: null, turn });
  log('memory', {
    turn,
    programPid: p.program,
    programKb: rssKb(p.program),
    webPids: p.web,
    webKb: p.web.map(rssKb),
    networkKb: p.network.map(rssKb),
    sidecarKb: p.sidecar.map(rssKb),
    ...counts,
  });
}

// What the page holds after a turn, for finding which of its things grows with the turns.
async function pageCounts() {
  const c = await d
    .exec(
      `const p = performance.getEntries();
       const byType = {};
       for (const e of p) byType[e.entryType] = (byType[e.entryType] ?? 0) + 1;
       let rules = 0;
       for (const s of document.styleSheets) { try { rules += s.cssRules.length; } catch {} }
       return { nodes: document.getElementsByTagName('*').length, styles: document.styleSheets.length, rules,
         animations: document.getAnimations().length, perf: byType, bodyKids: document.body.children.length };`,
    )
    .catch((e) => ({ error: String(e?.message ?? e) }));
  log('page', { turn, ...c });
}

// ---- losses of the page ----------------------------------------------------------------------

let seenOutput = 0;
// The program's own lines since the last look that tell of a web process that ended.
function processEnds() {
  const text = d.output.text;
  const fresh = text.slice(seenOutput);
  seenOutput = text.length;
  return fresh.split('\n').filter((l) => l.startsWith('[window]'));
}

const lostSession = (e) => /invalid session id|ECONNREFUSED|fetch failed/.test(String(e?.message ?? e));

async function restart(why) {
  counts.lost++;
  log('page-lost', { why, ...processes(), ends: processEnds(), tail: d.output.text.slice(-3000) });
  shot('lost');
  try {
    const p = processes();
    if (p.program) process.kill(p.program, 'SIGTERM');
  } catch {
    /* gone already */
  }
  await d.stop().catch(() => {});
  await sleep(2000);
  d = await startSignedIn(env);
  op = new Operator(d);
  seenOutput = 0;
  log('restarted', processes());
}

function shot(name) {
  if (shots >= 60) return;
  shots++;
  try {
    execFileSync('import', ['-window', 'root', join(SHOTS, `${String(shots).padStart(2, '0')}-${name}.png`)]);
  } catch {
    /* no screenshot */
  }
}

// Closes whatever a failed step left open: menus, questions, editors, the file dialog.
async function settle() {
  try {
    execFileSync('xdotool', ['key', 'Escape']);
  } catch {
    /* no display */
  }
  for (let i = 0; i < 3; i++) {
    try {
      const open = await d.exec(`return !!document.querySelector('.cs-pop, .confirm-modal, .editor, .bracket-panel')`);
      if (!open) return;
      await op.keys('\uE00C');
      await sleep(300);
    } catch {
      return;
    }
  }
}

async function step(name, body) {
  counts.steps++;
  const start = Date.now();
  try {
    await body();
    const ends = processEnds();
    if (ends.length) {
      counts.reloads += ends.length;
      log('web-process-ended', { step: name, ends, ...processes() });
    }
    const shell = await d.exec(`return !!document.querySelector('.shell .sidebar')`);
    if (!shell) throw new Error('the shell is not drawn');
    log('step', { turn, step: name, ms: Date.now() - start });
  } catch (e) {
    if (lostSession(e)) return restart(`${name}: ${e.message}`);
    counts.failed++;
    log('step-failed', { turn, step: name, ms: Date.now() - start, error: String(e.message ?? e).slice(0, 500) });
    shot(`failed-${name}`);
    await settle();
  }
}

// ---- the screens -----------------------------------------------------------------------------

const clickIn = (rowScript, args, what) => b.clickFound(rowScript, args, what);
const confirmYes = async () => {
  await wait(() => d.exec(`return !!document.querySelector('.confirm-modal')`), 'the question');
  await op.click('.confirm-modal [data-answer="yes"]');
  await wait(() => d.exec(`return !document.querySelector('.confirm-modal')`), 'the question closed');
};

async function players() {
  const nick = `soak${turn}`;
  await op.go('/players');
  await wait(() => d.exec(`return !!document.querySelector('.players-row, .players-empty')`), 'the players');
  await op.clickText('.players button', 'New player');
  await wait(() => d.exec(`return document.activeElement?.id === 'nickname'`), 'the nickname focused');
  await op.type('#nickname', nick);
  await op.type('#realName', `Soak Player ${turn}`);
  await op.click('.team-trigger');
  await wait(() => op.texts('.team-item .team-name').then((t) => t.includes(TEAMS[turn % 8][0])), 'the team list');
  await op.clickText('.team-item', `${TEAMS[turn % 8][0]}${TEAMS[turn % 8][1] || TEAMS[turn % 8][0]}`);
  await op.clickText('.editor button', 'Create player');
  await wait(() => op.texts('.players-nick').then((t) => t.includes(nick)), 'the new row');
  await op.type('.players .searchbox-input', nick);
  await wait(() => op.texts('.players-nick').then((t) => t.join() === nick), 'the search');
  await op.click('.players-row [aria-label="Edit"]');
  await wait(() => op.text('.editor-header').then((t) => t?.startsWith('Edit player')), 'the editor');
  await op.erase('#realName');
  await op.type('#realName', `Soak Edited ${turn}`);
  await op.clickText('.editor button', 'Save changes');
  await wait(() => d.exec(`return !document.querySelector('.editor')`), 'the editor closed');
  await op.click('.players-row [aria-label="Delete"]');
  await confirmYes();
  await op.erase('.players .searchbox-input');
}

async function teams() {
  const name = `Soak Team ${turn}`;
  await op.go('/teams');
  await wait(() => d.exec(`return !!document.querySelector('.team-card')`), 'the team cards');
  await op.clickText('.teams button', 'New team');
  await wait(() => d.exec(`return document.activeElement?.id === 'team-name'`), 'the name focused');
  await op.type('#team-name', name);
  await op.type('#team-tag', `S${turn % 1000}`);
  await op.clickText('.team-editor button', 'Create team');
  await wait(() => op.texts('.team-card h3').then((t) => t.includes(name)), 'the new card');
  await op.type('.teams .searchbox-input', name);
  await wait(() => op.texts('.team-card h3').then((t) => t.join() === name), 'the search');
  await op.click('.team-card [aria-label="Delete"]');
  await confirmYes();
  await wait(() => op.texts('.team-card h3').then((t) => !t.includes(name)), 'the card gone');
  await op.erase('.teams .searchbox-input');
}

async function coaches() {
  const name = `Soak Coach ${turn}`;
  await op.go('/coaches');
  await wait(() => d.exec(`return !!document.querySelector('.coaches-table, .coaches-empty')`), 'the coaches');
  await op.clickText('.coaches button', 'New coach');
  await wait(() => d.exec(`return document.activeElement?.id === 'coach-name'`), 'the coach name focused');
  await op.type('#coach-name', name);
  await op.type('#coach-steam', `${76561198000000000n + BigInt(turn)}\uE007`);
  await wait(() => op.texts('.coaches-name').then((t) => t.includes(name)), 'the coach row');
  await op.type('.coaches .searchbox-input', name);
  await wait(() => op.texts('.coaches-name').then((t) => t.join() === name), 'the search');
  await op.click('.coaches-row [aria-label="Delete"]');
  await confirmYes();
  await op.erase('.coaches .searchbox-input');
}

async function pickTeam(side, name) {
  await op.click(`.match-vs-row > .match-team-col:${side}-child .team-trigger`);
  await wait(() => op.texts('.team-pop .team-name').then((t) => t.includes(name)), `${name} in the list`);
  await d.exec(
    `[...document.querySelectorAll('.team-pop .team-item')].find((b) => b.querySelector('.team-name').textContent === arguments[0]).click()`,
    [name],
  );
}

// The matches screen shown; the table's count of its rows (only the rows in view are drawn).
const matchCount = `Number(document.querySelector('.matches-table')?.dataset.count ?? 0)`;
async function openMatches() {
  await op.go('/matches');
  await wait(() => d.exec(`return !!document.querySelector('.matches-row, .matches-empty')`), 'the matches');
  return d.exec(`return ${matchCount}`);
}

// The New match editor asked for, with this turn's two teams picked unless `pick` is false.
async function newMatchEditor(pick = true) {
  await op.clickText('.matches button', 'New match');
  await wait(() => op.text('.match-editor .editor-header').then((t) => t?.startsWith('New match')), 'the editor');
  if (!pick) return;
  await pickTeam('first', TEAMS[turn % 16][0]);
  await pickTeam('last', TEAMS[(turn + 5) % 16][0]);
}

const closeMatchEditor = async () => {
  await op.keys('\uE00C');
  await wait(() => d.exec(`return !document.querySelector('.match-editor')`), 'the editor closed');
};

// The editor's match created; the screen then holds `before + 1` rows.
async function createMatch(before) {
  await op.clickText('.match-editor button', 'Create match');
  await wait(
    () => d.exec(`return !document.querySelector('.match-editor') && ${matchCount} === arguments[0]`, [before + 1]),
    'the new row',
  );
}

const deleteFirstMatch = async () => {
  await op.click('.matches-row [aria-label="Delete"]');
  await confirmYes();
};

async function matchTabs() {
  await op.clickText('.matches .moktab', 'Live');
  await op.clickText('.matches .moktab', 'All');
}

async function matches() {
  const before = await openMatches();
  await newMatchEditor();
  await createMatch(before);
  await matchTabs();
  await op.click('.matches-row [aria-label="Edit"]');
  await wait(() => d.exec(`return !!document.querySelector('.match-editor')`), 'the editor');
  await op.clickText('.match-editor button', 'Save changes');
  await wait(() => d.exec(`return !document.querySelector('.match-editor')`), 'the editor closed');
  await deleteFirstMatch();
}

// Form controls put into the page and taken out again by the page itself, without the front
// end: what a web process keeps of form fields once they are gone, whatever screen made them.
async function formChurn() {
  await d.exec(
    `const box = document.createElement('div');
     box.innerHTML = '<form>' + '<button type="button">b</button><input>'.repeat(150) + '</form>';
     document.body.appendChild(box);
     return new Promise((r) => requestAnimationFrame(() => { box.remove(); r(1); }));`,
  );
}

// The parts of a matches turn, each a screen of its own (see the head of this file).
async function mtVisit() {
  await op.go('/players');
  await openMatches();
}
async function mtTabs() {
  await openMatches();
  await matchTabs();
}
async function mtEditor() {
  await openMatches();
  await newMatchEditor(false);
  await closeMatchEditor();
}
async function mtPick() {
  await openMatches();
  await newMatchEditor();
  await closeMatchEditor();
}
async function mtCreate() {
  const before = await openMatches();
  await newMatchEditor();
  await createMatch(before);
  await deleteFirstMatch();
}

// ---- the tournaments screen's steps, shared by its turns -------------------------------------

// The tournaments screen shown and its New tournament editor asked for.
async function openNewEditor() {
  await op.go('/tournaments');
  await wait(() => d.exec(`return !!document.querySelector('.trn-card, .trns-empty')`), 'the tournaments');
  await b.byText('.trns button', 'New tournament');
}

// The first eight teams' tiles clicked in the open tournament editor.
async function pickTiles() {
  for (const [team] of TEAMS.slice(0, 8))
    await b.clickFound(
      `return [...document.querySelectorAll('.trn-team-tile')].find((e) => e.querySelector('.trn-team-tile-name').textContent === arguments[0]) ?? null`,
      [team],
      `the tile of ${team}`,
    );
}

// A button of the named tournament's card (by its accessible label), clicked.
const clickCardButton = (name, label, what) =>
  clickIn(
    `return [...document.querySelectorAll('.trn-card')].find((c) => c.querySelector('h3').textContent === arguments[0])?.querySelector('[aria-label="' + arguments[1] + '"]') ?? null`,
    [name, label],
    what,
  );

// The matches screen, then the tournaments screen (which reads its lists again on each visit).
async function matchesThenTournaments() {
  await op.go('/matches');
  await wait(() => d.exec(`return !!document.querySelector('.matches-row, .matches-empty')`), 'the matches');
  await op.go('/tournaments');
}

// A tournament's turn from its parts, for finding which of them the memory grows with:
// `dialog` opens its bracket dialog and picks a format, `generate` makes its matches and clears
// them again (through the question), `play` plays four cards from their steppers, `reopen` opens
// and escapes the editor after the dialog closed. Without `dialog` the tournament is made and
// deleted only.
const FULL = { dialog: true, generate: true, play: true, reopen: true };
const tournament = () => tournamentTurn(FULL);
const trnCreate = () => tournamentTurn({});
const trnFormat = () => tournamentTurn({ dialog: true });
const trnGenerate = () => tournamentTurn({ dialog: true, generate: true });
const trnPlay = () => tournamentTurn({ dialog: true, generate: true, play: true });
const trnReopen = () => tournamentTurn({ reopen: true });

async function tournamentTurn(parts) {
  const name = `Soak Cup ${turn}`;
  const preset = turn % 2 ? 'Double Elimination · BO3 · 8 teams' : 'Single Elimination · BO3 · 8 teams';
  await openNewEditor();
  await wait(
    () => op.text('.tournament-editor .editor-header').then((t) => t?.startsWith('New tournament')),
    'the editor',
  );
  await op.type('#trn-name', name);
  await op.type('#trn-short', `SC${turn % 100}`);
  await wait(() => op.texts('.trn-team-tile-name').then((t) => t.length >= 8), 'the team tiles');
  await pickTiles();
  await b.byText('.tournament-editor button', 'Create tournament');
  await wait(() => d.exec(`return !document.querySelector('.tournament-editor')`), 'the editor closed');
  if (parts.dialog) {
    await b.openDialog(name);
    await b.choose('.bracket-format-row .cs-select', preset);
    await wait(() => op.texts('.bracket-section-title').then((t) => t.includes('Seeding (8/8)')), 'the roster seeded');
    const tid = (await b.tournamentRow(name)).id;
    if (parts.generate) {
      await b.byText('.bracket-panel .editor-footer button', 'Generate matches');
      await wait(async () => (await b.stageRows(tid, 0)).length > 0, 'the matches generated');
      await b.idle();
      await wait(async () => (await b.cardsShown(1)).length > 0, 'the cards');
      // The first round played from its cards.
      if (parts.play) for (let i = 0; i < 4; i++) await b.play(1, i, 2, b.stronger);
      // Deleting a tournament leaves its matches in the table; with none kept, the operator clears
      // the bracket first, so the table stays the same size and every read of it too.
      if (KEEP_EVERY === 0) {
        await b.byText('.bracket-panel .editor-footer button', 'Clear bracket');
        await confirmYes();
        await wait(async () => (await b.stageRows(tid, 0)).length === 0, 'the bracket cleared');
      }
    }
    await b.byText('.bracket-panel .editor-footer button', 'Close');
    await wait(() => d.exec(`return !document.querySelector('.bracket-panel')`), 'the dialog closed');
  }
  if (parts.reopen) {
    // The editor opened right after the dialog closed.
    await clickCardButton(name, 'Edit', 'the edit button');
    await wait(() => d.exec(`return !!document.querySelector('.tournament-editor')`), 'the editor');
    await op.keys('\uE00C');
    await wait(() => d.exec(`return !document.querySelector('.tournament-editor')`), 'the editor closed');
  }
  // Every third tournament stays (every SOAK_KEEP_EVERY-th; 0 keeps none), so the screens carry
  // a growing load; the rest are deleted.
  if (KEEP_EVERY === 0 || turn % KEEP_EVERY !== 0) {
    await clickCardButton(name, 'Delete', 'the delete button');
    await confirmYes();
  }
}

// Only the editor of a new tournament: its name typed and eight teams picked, then cancelled,
// so nothing is written.
async function trnEditor() {
  await openNewEditor();
  await wait(
    () => op.text('.tournament-editor .editor-header').then((t) => t?.startsWith('New tournament')),
    'the editor',
  );
  await op.type('#trn-name', `Soak Cup ${turn}`);
  await op.type('#trn-short', `SC${turn % 100}`);
  await wait(() => op.texts('.trn-team-tile-name').then((t) => t.length >= 8), 'the team tiles');
  await pickTiles();
  await b.byText('.tournament-editor button', 'Cancel');
  await wait(() => d.exec(`return !document.querySelector('.tournament-editor')`), 'the editor closed');
}

// Only visits: the matches screen, then the tournaments screen (which reads its lists again on
// each visit) with one tournament on it, made as a fixture when there is none.
async function trnVisit() {
  if (!(await b.tournamentRow('Soak Fixture'))) await b.fixtureTournament(FIXTURE_ID, 'Soak Fixture', 'SF', 8);
  await matchesThenTournaments();
  await wait(() => d.exec(`return !!document.querySelector('.trn-card')`), 'the tournament card');
}

// A tournament made as a fixture, shown, and deleted from its card through the question.
async function trnDelete() {
  await b.fixtureTournament(FIXTURE_ID, `Soak Cup ${turn}`, 'SC', 8);
  await matchesThenTournaments();
  await clickCardButton(`Soak Cup ${turn}`, 'Delete', 'the delete button');
  await confirmYes();
  await wait(() => d.exec(`return !document.querySelector('.trn-card')`), 'the card gone');
}
const FIXTURE_ID = '01a00000-0000-7000-8000-00000000f1f0';

// The editor of a new tournament opened and cancelled, nothing typed; with `tiles`, eight teams
// picked first.
async function editorOnly(tiles) {
  await openNewEditor();
  await wait(() => d.exec(`return document.activeElement?.id === 'trn-name'`), 'the name focused');
  if (tiles) await pickTiles();
  await b.byText('.tournament-editor button', 'Cancel');
  await wait(() => d.exec(`return !document.querySelector('.tournament-editor')`), 'the editor closed');
}
const trnOpen = () => editorOnly(false);
const trnTiles = () => editorOnly(true);

// Only shows the tournaments screen for ten seconds, touching nothing: whether the memory grows
// with the turns' writes or with the time the screen is shown.
async function trnIdle() {
  await op.go('/tournaments');
  await wait(() => d.exec(`return !!document.querySelector('.trn-card, .trns-empty')`), 'the tournaments');
  await sleep(10000);
}

// Only looks: the bracket dialog of the first tournament opened and closed, then its editor,
// writing nothing (a tournament is made by the first turn when there is none).
async function bracketView() {
  await op.go('/tournaments');
  await wait(() => d.exec(`return !!document.querySelector('.trn-card, .trns-empty')`), 'the tournaments');
  if (!(await d.exec(`return !!document.querySelector('.trn-card')`))) await tournament();
  const name = await d.exec(`return document.querySelector('.trn-card h3').textContent`);
  await b.openDialog(name);
  await wait(async () => (await b.cardsShown(1)).length > 0, 'the cards');
  await b.byText('.bracket-panel .editor-footer button', 'Close');
  await wait(() => d.exec(`return !document.querySelector('.bracket-panel')`), 'the dialog closed');
  await clickIn(`return document.querySelector('.trn-card [aria-label="Edit"]')`, [], 'the edit button');
  await wait(() => d.exec(`return !!document.querySelector('.tournament-editor')`), 'the editor');
  await op.keys('\uE00C');
  await wait(() => d.exec(`return !document.querySelector('.tournament-editor')`), 'the editor closed');
}

async function backup() {
  const bundle = join(env.HOME, 'soak-backup.zip');
  await op.go('/settings');
  const button = (text) =>
    d.exec(
      `return [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === arguments[0] && !e.disabled) ?? null`,
      [text],
    );
  const toast = (start) =>
    wait(
      () =>
        d.exec(
          `return [...document.querySelectorAll('[role="status"]')].map((e) => e.textContent).find((t) => t.startsWith(arguments[0])) ?? null`,
          [start],
        ),
      `the toast "${start}…"`,
      60000,
    );
  await wait(() => button('Export'), 'the export button');
  await b.clickFound(
    `return [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Export' && !e.disabled) ?? null`,
  );
  // With tournaments kept, the export first says what a backup does not hold and asks.
  if (
    await wait(() => d.exec(`return !!document.querySelector('.confirm-modal')`), 'the question', 3000).catch(
      () => false,
    )
  )
    await confirmYes();
  await pickInFileDialog('^Export mokrel data$', bundle, () => toast('Exported to'));
  await sleep(500);
  await b.clickFound(
    `return [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Import' && !e.disabled) ?? null`,
  );
  await pickInFileDialog('^Import mokrel data$', bundle, () => toast('Imported'));
  // A warning after the restore stays until it is clicked, over the screens the next turn uses:
  // the operator clicks every toast away.
  for (let i = 0; i < 10 && (await d.exec(`return !!document.querySelector('.toast')`)); i++) {
    await op.click('.toast').catch(() => {});
    await sleep(300);
  }
}

// ---- the run ---------------------------------------------------------------------------------

({ env, d, account } = await openSignedIn());
op = new Operator(d);
await insertTeams(
  d,
  TEAMS.map(([name, tag, color], i) => ({
    id: teamIds[name],
    name,
    tag,
    country: ['DE', 'BR', 'PL', 'FI'][i % 4],
    color,
  })),
);
log('start', { hours: HOURS, home: env.HOME, ...processes() });
sample();
const sampler = setInterval(sample, Number(process.env.SOAK_SAMPLE_MS ?? 60000));
const end = Date.now() + HOURS * 3600 * 1000;
const ALL = [
  players,
  teams,
  coaches,
  matches,
  tournament,
  backup,
  bracketView,
  trnCreate,
  trnFormat,
  trnGenerate,
  trnPlay,
  trnReopen,
  trnIdle,
  trnEditor,
  trnVisit,
  trnDelete,
  trnOpen,
  trnTiles,
  mtVisit,
  mtTabs,
  mtEditor,
  mtPick,
  mtCreate,
  formChurn,
];
const TURN = [players, teams, coaches, matches, tournament, backup];
const wanted = process.env.SOAK_SCREENS?.split(',');
const SCREENS = wanted ? ALL.filter((f) => wanted.includes(f.name)) : TURN;
while (Date.now() < end) {
  turn++;
  counts.turns = turn;
  for (const screen of SCREENS) {
    if (Date.now() >= end) break;
    await step(screen.name, screen);
  }
  if (process.env.SOAK_PAGE_COUNTS) await pageCounts();
}
clearInterval(sampler);
sample();
log('end', counts);
await d.quit().catch(() => {});
await account.close();
process.exit(0);
