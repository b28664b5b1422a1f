// auth.json as a link to /dev/zero and as a FIFO, one program start each: the window opens on the
// sign-in screen, which says the saved sign-in was kept aside and where (the thing itself moved
// whole, never read), and SIGTERM still ends the program within 2 s.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { lstatSync, mkdirSync, readlinkSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, freshHome, waitFor } from './lib/webdriver.mjs';
import { appDataDir } from './lib/signedIn.mjs';
import { screenshot } from './lib/page.mjs';
import { findProcesses } from './lib/procs.mjs';

let d;
after(async () => await d?.quit());

const cases = [
  { name: 'a link to /dev/zero', make: (file) => symlinkSync('/dev/zero', file), kind: (s) => s.isSymbolicLink() },
  {
    name: 'a FIFO',
    make: (file) => assert.equal(spawnSync('mkfifo', ['-m', '600', file]).status, 0),
    kind: (s) => s.isFIFO(),
  },
];

for (const c of cases) {
  test(`auth.json as ${c.name}: the window opens, says it, and SIGTERM ends the program`, async () => {
    const env = freshHome();
    mkdirSync(appDataDir(env), { recursive: true, mode: 0o700 });
    const file = join(appDataDir(env), 'auth.json');
    c.make(file);
    d = await Driver.start(env);
    await d.newSession();
    const kept = join(appDataDir(env), 'auth.json.unreadable-1');
    const said = () => d.exec(`return document.querySelector('[data-testid=auth-kept-aside]')?.textContent ?? null`);
    await waitFor(async () => (await said()) !== null, { what: 'the sign-in screen saying it', timeout: 30000 });
    assert.equal(
      await said(),
      `The saved sign-in could not be read, so you are signed out. The file is kept as ${kept}; sign in again.`,
    );
    assert.ok(c.kind(lstatSync(kept)), 'kept aside as it was');
    if (c.name.includes('/dev/zero')) assert.equal(readlinkSync(kept), '/dev/zero');
    await new Promise((r) => setTimeout(r, 1000));
    screenshot(`auth-${c.kind === cases[0].kind ? 'dev-zero' : 'fifo'}`);

    const [program] = findProcesses('mokrel_desktop', env.HOME);
    assert.ok(program, 'the program runs');
    const sent = Date.now();
    process.kill(program.pid, 'SIGTERM');
    await waitFor(() => findProcesses('mokrel_desktop', env.HOME).length === 0, {
      what: 'the program ended by SIGTERM',
      timeout: 10000,
      interval: 20,
    });
    const took = Date.now() - sent;
    console.log(`SIGTERM with auth.json as ${c.name}: ended in ${took} ms`);
    assert.ok(took < 2000, `SIGTERM took ${took} ms`);
    await d.quit();
    d = null;
  });
}
