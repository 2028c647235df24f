// Choosing the server through the window, as a new user would: a fresh
// program whose built-in server is out of reach still reaches the sign-in
// screen and the own-server page, says why signing in fails, and moves to
// another server at once: sign in to one local service, switch to a second
// in the same run, sign in there, and hear the second service's realtime
// events.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { removeHome } from './desktop.mjs';
import { freePort, makeHome, waitFor, withDriver } from './driver.mjs';
import { DEMO_PASSWORD, startService } from './service.mjs';

const UNREACHABLE = 'Velna could not reach the server. Check your connection and try again.';
// The WebDriver protocol's Backspace key. Typing starts at the end of the
// field, so enough of them empty it whatever it holds.
const BACKSPACE = '\uE003';

// The page may be loading again, when there is nothing to read.
const heading = (driver) => driver.text('#root h1').catch(() => null);

async function showsHeading(driver, text) {
  await waitFor(async () => (await heading(driver)) === text, { timeout: 30000, what: `the heading "${text}"` });
}

// The session slice as it is now, over a channel of its own.
let nextChannel = 4101;
async function sessionNow(driver) {
  const channel = nextChannel++;
  const watched = await driver.invoke('core_watch', { slice: 'session', key: null, channel });
  assert.equal(watched.ok, true, watched.error);
  const value = await driver.invoke('__channel_next', { id: channel });
  await driver.invoke('core_unwatch', { channel });
  assert.equal(value.ok, true, value.error);
  return value.value;
}

async function signInThroughTheForm(driver, email) {
  await showsHeading(driver, 'Sign in to Velna');
  await driver.type('input[type=email]', email);
  await driver.type('input[type=password]', DEMO_PASSWORD);
  await driver.click('button[type=submit]');
}

// Points the program at `origin` on the own-server page (replacing what the
// field holds); the page loads again at the sign-in screen.
async function connectTo(driver, origin) {
  await showsHeading(driver, 'Connect to your own server');
  const held = (await driver.run("return document.querySelector('input[type=url]').value;")).value;
  await driver.type('input[type=url]', `${BACKSPACE.repeat(held.length)}${origin}`);
  await driver.click('button[type=submit]');
  await waitFor(async () => {
    if ((await heading(driver)) !== 'Sign in to Velna') return false;
    const session = await sessionNow(driver).catch(() => null);
    return session?.state === 'signed-out' && session.serverOrigin === origin;
  }, { timeout: 30000, what: `the sign-in screen for ${origin}` });
}

async function ready(driver) {
  return waitFor(async () => {
    const session = await sessionNow(driver);
    return session.state === 'ready' ? session : null;
  }, { timeout: 60000, what: 'the session to be ready' });
}

// The service's own answer to a password sign-in made outside the program.
async function serviceSignIn(origin, email) {
  const answer = await fetch(`${origin}/auth/password/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password: DEMO_PASSWORD, client: 'web' }),
  });
  assert.equal(answer.status, 200);
  return answer.json();
}

test('a fresh program without a reachable server signs in to one local service, then to another', async () => {
  const first = await startService();
  const second = await startService();
  const home = makeHome();
  // Nothing listens on the built-in server's port: the machine is offline
  // as far as the program can tell.
  const env = { ...home.env, VELNA_DEV_SERVER: `http://127.0.0.1:${await freePort()}` };
  try {
    await withDriver({ env }, async (driver) => {
      await signInThroughTheForm(driver, 'demo-a@velna.test');
      await waitFor(async () => (await driver.text('[role=alert]')) === UNREACHABLE, { what: 'the unreachable text' });

      await driver.click("//a[text()='Connect to your own server']", 'xpath');
      await connectTo(driver, first.origin);
      await signInThroughTheForm(driver, 'demo-a@velna.test');
      const onFirst = await ready(driver);
      assert.equal(onFirst.user.email, 'demo-a@velna.test');

      // Signed in, the own-server page is one address away.
      await driver.run("window.location.hash = '#/own-server';");
      await connectTo(driver, second.origin);

      await signInThroughTheForm(driver, 'demo-b@velna.test');
      const onSecond = await ready(driver);
      const seenBySecond = await serviceSignIn(second.origin, 'demo-b@velna.test');
      assert.equal(onSecond.user.id, seenBySecond.user.id);

      // The realtime connection is the second service's too: a name changed
      // there reaches the session through `me.updated`.
      let round = 0;
      await waitFor(async () => {
        round += 1;
        const name = `Renamed ${round}`;
        const changed = await fetch(`${second.origin}/api/me`, {
          method: 'PATCH',
          headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${seenBySecond.token}` },
          body: JSON.stringify({ display_name: name }),
        });
        assert.equal(changed.status, 200);
        return waitFor(async () => (await sessionNow(driver)).user?.display_name === name, {
          timeout: 3000,
          what: 'the new name',
        }).catch(() => false);
      }, { timeout: 60000, interval: 0, what: 'a name change to reach the program' });
    });
  } finally {
    await removeHome(home);
    await first.stop();
    await second.stop();
  }
});
