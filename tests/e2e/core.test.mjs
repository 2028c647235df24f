// The client core inside the real program against the real local service:
// the session slice over core_watch, password sign-in over core_call, the
// token in the real keychain, a restart that needs no sign-in, and a sign-out
// that takes the user's pickle key and local database with it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { removeHome } from './desktop.mjs';
import { makeHome, waitFor, withDriver } from './driver.mjs';
import { startService } from './service.mjs';

const CHANNEL = 4001;

function storedSecret(key) {
  try {
    return execFileSync('secret-tool', ['lookup', 'service', 'com.dunmarrow.velna', 'username', key], {
      stdio: ['ignore', 'pipe', 'ignore'],
    }).toString();
  } catch {
    return null; // nothing stored
  }
}
const storedToken = () => storedSecret('session-token');

// Watches the session slice and pulls its values until one has `status`;
// answers every status seen on the way.
async function watchUntil(driver, status) {
  const watched = await driver.invoke('core_watch', { slice: 'session', key: null, channel: CHANNEL });
  assert.deepEqual(watched, { ok: true, value: null });
  const pulled = await driver.run(
    `const seen = [];
     for (;;) {
       const value = await window.__velnaBridge.invoke('__channel_next', { id: args[0] });
       seen.push(value.state);
       if (value.state === args[1]) return { seen, value };
     }`,
    CHANNEL,
    status,
  );
  assert.equal(pulled.ok, true, pulled.error);
  await driver.invoke('core_unwatch', { channel: CHANNEL });
  return pulled.value;
}

test('signs in through the core, survives a restart and signs out', async () => {
  const service = await startService();
  const home = makeHome();
  const env = { ...home.env, VELNA_DEV_SERVER: service.origin };
  try {
    await withDriver({ env }, async (driver) => {
      assert.equal(storedToken(), null);
      await watchUntil(driver, 'signed-out');
      const refused = await driver.invoke('core_call', { op: 'signInWithPassword', args: { email: 'demo-a@velna.test' } });
      assert.deepEqual(refused, { ok: false, error: 'signInWithPassword needs the argument password.' });
      const signedIn = await driver.invoke('core_call', {
        op: 'signInWithPassword',
        args: { email: 'demo-a@velna.test', password: 'velna-demo-pass' },
      });
      assert.equal(signedIn.ok, true, signedIn.error);
      assert.equal(signedIn.value.step, 'signed-in');
      const ready = await watchUntil(driver, 'ready');
      assert.equal(ready.value.user.email, 'demo-a@velna.test');
      assert.notEqual(storedToken(), null);
    });

    // A new start finds the token and the cached user: no sign-in, no
    // signed-out state on the way.
    await withDriver({ env }, async (driver) => {
      const ready = await watchUntil(driver, 'ready');
      assert.ok(!ready.seen.includes('signed-out'), ready.seen.join());
      const userId = ready.value.user.id;
      const database = join(home.env.XDG_DATA_HOME, 'com.dunmarrow.velna', `velna-${userId}.sqlite`);
      assert.ok(existsSync(database), database);
      await waitFor(() => storedSecret(`pickle-key:${userId}`) !== null, { what: 'the pickle key' });
      // Sign-out reloads the interface, which may end the script's wait.
      await driver.invoke('core_call', { op: 'signOut', args: { keep: false } }).catch(() => {});
      await waitFor(() => storedToken() === null, { what: 'the token to go' });
      await waitFor(() => storedSecret(`pickle-key:${userId}`) === null, { what: 'the pickle key to go' });
      await waitFor(() => !existsSync(database), { what: 'the local database to go' });
      await waitFor(async () => (await driver.run('return document.readyState;')).value === 'complete', {
        what: 'the interface to load again',
      });
      const signedOut = await watchUntil(driver, 'signed-out');
      assert.equal(signedOut.value.user, null);
    });
  } finally {
    await removeHome(home);
    await service.stop();
  }
});
