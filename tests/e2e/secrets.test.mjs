// Secrets in the desktop's keychain through the bridge: a real gnome-keyring
// (unlocked, locked behind its unlock prompt, or missing from the bus), the
// core's own entries kept from the page, and the share command's contract.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { busCall, removeHome, visibleWindows } from './desktop.mjs';
import { makeHome, waitFor, withDriver } from './driver.mjs';
import { DEMO_PASSWORD, startService } from './service.mjs';

const NOT_ALLOWED = 'That keychain name is not allowed.';
const RESERVED = "That keychain name is reserved for Velna's own secrets.";
const HAS_NUL = 'A secret cannot hold a NUL character.';
const SERVICE = 'com.dunmarrow.velna';
const CORE_KEYS = ['session-token', 'pending-sign-in-verifier', 'pending-link'];

// What any other keychain tool finds under the program's service and a key.
function lookup(key) {
  try {
    return execFileSync('secret-tool', ['lookup', 'service', 'com.dunmarrow.velna', 'username', key],
      { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
  } catch {
    return null;  // secret-tool exits 1 when nothing is found
  }
}

function store(key, value) {
  execFileSync('secret-tool', ['store', '--label', key, 'service', SERVICE, 'username', key], { input: value });
}

// Every item under the program's service: key -> secret. secret-tool names
// the attributes on its error stream.
function keychain() {
  const { stderr } = spawnSync('secret-tool', ['search', '--all', 'service', SERVICE], { encoding: 'utf8' });
  const keys = [...stderr.matchAll(/^attribute\.username = (.*)$/gm)].map((match) => match[1]).sort();
  return Object.fromEntries(keys.map((key) => [key, lookup(key)]));
}

const refusedKeys = ['a b', 'a/b', 'caf\u00e9', '', 'k'.repeat(129)];

test('secrets round-trip through the keychain, one item per key', async () => {
  const home = makeHome();
  try {
    await withDriver({ env: home.env }, async (driver) => {
      const steps = [
        ['secret_get', { key: 'page-note' }, null],
        ['secret_delete', { key: 'page-note' }, null],
        ['secret_set', { key: 'page-note', value: 'tok-1' }, null],
        ['secret_get', { key: 'page-note' }, 'tok-1'],
        ['secret_set', { key: 'page-note', value: 'tok-2 \u2713' }, null],
        ['secret_get', { key: 'page-note' }, 'tok-2 \u2713'],
        ['secret_set', { key: 'page:u-12ab-34cd', value: 'p' }, null],
        ['secret_set', { key: 'k'.repeat(128), value: 'long' }, null],
        ['secret_get', { key: 'k'.repeat(128) }, 'long'],
      ];
      for (const [command, args, value] of steps) {
        assert.deepEqual(await driver.invoke(command, args), { ok: true, value }, `${command} ${JSON.stringify(args)}`);
      }
      // The items are the keychain's own, seen by any other tool.
      assert.equal(lookup('page-note'), 'tok-2 \u2713');
      assert.equal(lookup('page:u-12ab-34cd'), 'p');
      // A NUL would cut the secret short in the keychain: refused, the old one kept.
      assert.deepEqual(await driver.invoke('secret_set', { key: 'page-note', value: 'cut\u0000short' }), { ok: false, error: HAS_NUL });
      assert.equal(lookup('page-note'), 'tok-2 \u2713');
      assert.deepEqual(await driver.invoke('secret_delete', { key: 'page-note' }), { ok: true, value: null });
      assert.deepEqual(await driver.invoke('secret_get', { key: 'page-note' }), { ok: true, value: null });
      assert.equal(lookup('page-note'), null);

      for (const key of refusedKeys) {
        for (const [command, args] of [['secret_get', { key }], ['secret_set', { key, value: 'v' }], ['secret_delete', { key }]]) {
          assert.deepEqual(await driver.invoke(command, args), { ok: false, error: NOT_ALLOWED }, `${command} "${key}"`);
        }
        assert.equal(lookup(key), null);
      }
      assert.equal((await driver.invoke('secret_set', { key: 'page-note' })).error,
        'The command secret_set needs the argument "value".');
    });
  } finally {
    await removeHome(home);
  }
});

test("the page can neither read, replace nor delete the core's own entries", async () => {
  const service = await startService();
  const home = makeHome();
  const env = { ...home.env, VELNA_DEV_SERVER: service.origin };
  try {
    // A sign-in or an app link under way leaves these behind.
    store('pending-sign-in-verifier', 'verifier-under-way');
    store('pending-link', 'link-under-way');
    await withDriver({ env }, async (driver) => {
      const signedIn = await driver.invoke('core_call', {
        op: 'signInWithPassword',
        args: { email: 'demo-a@velna.test', password: DEMO_PASSWORD },
      });
      assert.equal(signedIn.ok, true, signedIn.error);
      // The core writes the token, and the account's pickle key once its client starts.
      const before = await waitFor(() => {
        const items = keychain();
        return Object.keys(items).some((key) => key.startsWith('pickle-key:')) ? items : null;
      }, { timeout: 60000, what: "the account's pickle key in the keychain" });
      // Earlier tests leave the page's own items; those must stay as they are too.
      const coreKeys = Object.keys(before).filter((key) => CORE_KEYS.includes(key) || key.startsWith('pickle-key:'));
      assert.equal(coreKeys.length, 4, JSON.stringify(coreKeys));
      assert.equal(before['pending-link'], 'link-under-way');

      for (const key of [...coreKeys, 'pickle-key:someone-else', 'session-token:another-server']) {
        for (const [command, args] of [['secret_get', { key }], ['secret_set', { key, value: 'from-the-page' }], ['secret_delete', { key }]]) {
          assert.deepEqual(await driver.invoke(command, args), { ok: false, error: RESERVED }, `${command} "${key}"`);
        }
      }
      assert.deepEqual(keychain(), before);
    });
  } finally {
    await service.stop();
    await removeHome(home);
  }
});

function lockKeychain() {
  busCall('org.freedesktop.secrets', '/org/freedesktop/secrets', 'org.freedesktop.Secret.Service.Lock',
    "[objectpath '/org/freedesktop/secrets/collection/login']");
}

// The keychain's unlock prompt, with the pointer on it: with no window
// manager the keyboard follows the pointer.
async function pointAtPrompt() {
  const prompt = await waitFor(() => visibleWindows().find((w) => /Unlock/.test(w.name)), { what: 'the unlock prompt' });
  execFileSync('xdotool', ['mousemove', String(prompt.x + prompt.width / 2), String(prompt.y + prompt.height / 2)]);
  return prompt;
}

const closed = (prompt, timeout) => waitFor(() => !visibleWindows().some((w) => w.id === prompt.id), { timeout });

// The prompt takes keys only a moment after it shows, so each answer is
// given again (from an empty field) until the prompt closes.
async function answerPrompt(send) {
  const prompt = await pointAtPrompt();
  await waitFor(() => {
    send();
    return closed(prompt, 2000).then(() => true, () => false);
  }, { what: 'the prompt to take the answer' });
}

const dismissPrompt = () => answerPrompt(() => execFileSync('xdotool', ['key', 'Escape']));

const unlockPrompt = (password) => answerPrompt(() => {
  execFileSync('xdotool', ['key', 'ctrl+a', 'BackSpace']);
  execFileSync('xdotool', ['type', '--delay', '20', password]);  // "type" takes all that follows as text
  execFileSync('xdotool', ['key', 'Return']);
});

// Starts a host command in the page and answers a function that waits for
// its answer, so the test can act while the command is pending.
async function begin(driver, command, args) {
  await driver.run(`window.__pending = window.__velnaBridge.invoke(args[0], args[1])
      .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));`, command, args);
  return async () => (await driver.run('return await window.__pending;')).value;
}

test('a locked keychain asks to unlock: dismissed is a failure, never "no secret"', async () => {
  const home = makeHome();
  try {
    await withDriver({ env: home.env }, async (driver) => {
      assert.deepEqual(await driver.invoke('secret_set', { key: 'page-note', value: 'kept' }), { ok: true, value: null });

      lockKeychain();
      const dismissed = await begin(driver, 'secret_get', { key: 'page-note' });
      await waitFor(() => visibleWindows().some((w) => /Unlock/.test(w.name)), { what: 'the unlock prompt' });
      // The prompt waits for the user without holding up the rest of the program.
      assert.equal((await driver.invoke('connect_sources')).ok, true);
      await dismissPrompt();
      assert.deepEqual(await dismissed(), { ok: false, error: 'The keychain is locked.' });

      const unlocked = await begin(driver, 'secret_get', { key: 'page-note' });
      await unlockPrompt('velna-session');  // the session's password
      assert.deepEqual(await unlocked(), { ok: true, value: 'kept' });
      assert.deepEqual(await driver.invoke('secret_delete', { key: 'page-note' }), { ok: true, value: null });
    });
  } finally {
    await removeHome(home);
  }
});

test('with no Secret Service on the bus every secret command fails with its text', async () => {
  const home = makeHome();
  // A session bus that starts nothing on demand and has no keychain on it.
  const config = join(home.home, 'bus.conf');
  writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
    "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
    <busconfig><type>session</type><listen>unix:dir=${home.home}</listen>
      <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
      <allow own="*"/></policy></busconfig>`);
  const bus = spawn('dbus-daemon', ['--config-file', config, '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const address = await new Promise((done) => bus.stdout.once('data', (chunk) => done(chunk.toString().trim())));
    await withDriver({ env: { ...home.env, DBUS_SESSION_BUS_ADDRESS: address } }, async (driver) => {
      for (const [command, args] of [
        ['secret_get', { key: 'page-note' }],
        ['secret_set', { key: 'page-note', value: 'lost' }],
        ['secret_delete', { key: 'page-note' }],
      ]) {
        const answer = await driver.invoke(command, args);
        assert.equal(answer.ok, false, command);
        assert.match(answer.error, /org\.freedesktop\.secrets/, command);
        assert.doesNotMatch(answer.error, /GDBus\.Error/, command);
      }
      // Key rule first: a bad key never reaches the bus.
      assert.deepEqual(await driver.invoke('secret_get', { key: 'a b' }), { ok: false, error: NOT_ALLOWED });
    });
    // Nothing went anywhere else either.
    assert.equal(lookup('page-note'), null);
  } finally {
    await new Promise((done) => {
      bus.once('exit', done);
      bus.kill();
    });
    await removeHome(home);
  }
});

test('share checks its arguments and answers "unsupported"', async () => {
  const home = makeHome();
  try {
    await withDriver({ env: home.env }, async (driver) => {
      for (const args of [
        { text: 'Join me' },
        { text: 'Join me', url: 'https://velna.chat/j/1', title: 'Velna', anchor: { x: 1, y: 2, width: 30, height: 40 } },
      ]) {
        assert.deepEqual(await driver.invoke('share', args), { ok: false, error: 'unsupported' });
      }
      assert.equal((await driver.invoke('share', { url: 'https://velna.chat/j/1' })).error,
        'The command share needs the argument "text".');
      assert.equal((await driver.invoke('share', { text: 'x', anchor: { x: 1 } })).error,
        'The argument "anchor" of the command share must be null or an object with the numbers x, y, width and height.');
    });
  } finally {
    await removeHome(home);
  }
});
