// The host as a person and the desktop see it: one instance, links, the
// window's visibility, what leaves the program, launch at login, and the
// bridge's answers to good and bad calls.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  Driver, instanceRunning, makeHome, program, sleep, startProgram, stopProgram, waitFor, windowVisible, withDriver,
} from './driver.mjs';

// Pulls the next host event in the page, or 'none' when nothing comes soon.
const nextEvent = (driver, ms = 1500) =>
  driver.run(`return Promise.race([
      window.__velnaBridge.invoke('__channel_next', { id: 0 }),
      new Promise((done) => setTimeout(() => done('none'), ${ms})),
    ]);`);

test('a second launch forwards its link once, shows the window and exits 0', async () => {
  const home = makeHome();
  try {
    await withDriver({ env: home.env }, async (driver) => {
      const second = startProgram(['velna://chat/abc', '--unknown'], home.env);
      assert.deepEqual(await second.exited, { code: 0, signal: null });
      const event = await nextEvent(driver);
      assert.deepEqual(event.value, { event: 'deep-link://new-url', payload: ['velna://chat/abc'] });
      assert.equal((await nextEvent(driver)).value, 'none');

      const plain = startProgram([], home.env);  // no link: no event
      assert.deepEqual(await plain.exited, { code: 0, signal: null });
      assert.equal((await nextEvent(driver)).value, 'none');
      assert.deepEqual((await driver.invoke('__deep_link_current')).value, null);
    });
  } finally {
    home.remove();
  }
});

test('a link forwarded while the program is still starting reaches the interface', async () => {
  const home = makeHome();
  const chat = '5d0c5e9e-8f2a-4b59-9a39-3c1e2f7d4a10';
  try {
    // The second launch goes as soon as the first owns its name: the core is
    // still being set up when the link arrives.
    const forwarded = waitFor(instanceRunning, { interval: 10, what: 'the program to start' })
      .then(() => startProgram([`velna://chat/${chat}`], home.env).exited);
    await withDriver({ env: home.env }, async (driver) => {
      assert.deepEqual(await forwarded, { code: 0, signal: null });
      // Signed out, the chat's route waits behind the sign-in page.
      await waitFor(async () => decodeURIComponent((await driver.run('return location.href;')).value).includes(chat),
        { what: 'the forwarded link to be routed' });
    });
  } finally {
    home.remove();
  }
});

test('the links of the first start are the current links', async () => {
  const home = makeHome();
  try {
    await withDriver({ env: home.env, args: ['velna://call/7'] }, async (driver) => {
      assert.deepEqual((await driver.invoke('__deep_link_current')).value, ['velna://call/7']);
    });
  } finally {
    home.remove();
  }
});

test('"--hidden" hides the window only as a whole argument; a later launch shows it', async () => {
  const home = makeHome();
  try {
    for (const [args, hidden] of [[['--hidden'], true], [['--hidden=true'], false], [['-hidden'], false]]) {
      const first = startProgram(args, home.env);
      try {
        await waitFor(instanceRunning, { what: 'the program to start' });
        if (hidden) {
          await sleep(2000);
          assert.equal(windowVisible(), false, `${args} showed the window`);
          const second = startProgram([], home.env);
          assert.deepEqual(await second.exited, { code: 0, signal: null });
        }
        await waitFor(windowVisible, { what: `the window with ${args}` });
      } finally {
        assert.deepEqual(await stopProgram(first), { code: 0, signal: null });
      }
      await waitFor(() => !instanceRunning(), { what: 'the program to end' });
    }
  } finally {
    home.remove();
  }
});

// A stand-in for the user's browser and mail program, found by GIO as the
// default handlers: each records the address it was asked to open, and the
// environment it was started with.
function installFakeOpeners(home) {
  const log = join(home.home, 'opened.log');
  const apps = join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  for (const [name, schemes] of [['fake-browser', ['http', 'https']], ['fake-mail', ['mailto']]]) {
    const script = join(home.home, `${name}.sh`);
    writeFileSync(script, `#!/bin/sh\nenv > '${join(home.home, `${name}.env`)}'\necho "${name} $1" >> '${log}'\n`);
    chmodSync(script, 0o755);
    writeFileSync(join(apps, `${name}.desktop`), [
      '[Desktop Entry]', 'Type=Application', `Name=${name}`, `Exec=${script} %u`, 'NoDisplay=true',
      `MimeType=${schemes.map((s) => `x-scheme-handler/${s};`).join('')}`, '',
    ].join('\n'));
  }
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'), [
    '[Default Applications]',
    'x-scheme-handler/http=fake-browser.desktop',
    'x-scheme-handler/https=fake-browser.desktop',
    'x-scheme-handler/mailto=fake-mail.desktop', '',
  ].join('\n'));
  return () => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n') : []);
}

test('addresses outside the interface open in the default program or nowhere', async () => {
  const home = makeHome();
  const opened = installFakeOpeners(home);
  // The session's own plugin path, which the program extends for its web process only.
  const env = { ...home.env, GST_PLUGIN_PATH: '/opt/session-plugins' };
  try {
    await withDriver({ env }, async (driver) => {
      // The shell moves from the entry address to its first route as it starts.
      await waitFor(async () => (await driver.run("return document.querySelector('#root h1') !== null;")).value,
        { what: 'the shell to draw' });
      const here = (await driver.run('return location.href;')).value;
      const attempts = [
        "location.href = 'https://app.velna.chat/join/abc';",
        "window.open('http://example.test/page', '_blank');",
        "location.href = 'mailto:someone@example.test';",
        "location.href = 'file:///etc/passwd';",
      ];
      for (const attempt of attempts) await driver.run(attempt);
      // Links that ask for a new window, clicked by the user.
      for (const [id, href] of [['new-window', 'https://example.test/new'], ['ftp', 'ftp://example.test/']]) {
        await driver.run(`const a = document.createElement('a'); a.id = '${id}'; a.href = '${href}';
          a.target = '_blank'; a.textContent = '${id}'; a.style = 'position:fixed;top:0;left:0;z-index:9';
          document.body.append(a);`);
        await driver.click(`#${id}`);
        await driver.run(`document.getElementById('${id}').remove();`);
      }
      await waitFor(() => opened().length >= 4, { what: 'the fake openers' }).catch(() => {
        throw new Error(`the fake openers saw only ${JSON.stringify(opened())}`);
      });
      await sleep(1000);  // anything wrongly opened would have arrived by now
      assert.deepEqual(opened().sort(), [
        'fake-browser http://example.test/page',
        'fake-browser https://app.velna.chat/join/abc',
        'fake-browser https://example.test/new',
        'fake-mail mailto:someone@example.test',
      ]);
      assert.equal((await driver.run('return location.href;')).value, here);

      // The opened programs get the session's environment: nothing the
      // program set for its web process, the media channel's token least of all.
      for (const name of ['fake-browser', 'fake-mail']) {
        const started = Object.fromEntries(readFileSync(join(home.home, `${name}.env`), 'utf8').trim().split('\n')
          .map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
        assert.equal(started.GST_PLUGIN_PATH, '/opt/session-plugins', name);
        for (const variable of ['VELNA_MEDIA_CHANNEL', 'VELNA_MEDIA_TOKEN', 'WEBKIT_GST_ALLOWED_URI_PROTOCOLS']) {
          assert.equal(started[variable], undefined, `${name} got ${variable}`);
        }
      }

      // The page's own opener follows the same rule.
      assert.equal((await driver.invoke('__open_url', { url: 'javascript:alert(1)' })).error,
        'That address cannot be opened.');
      assert.equal((await driver.invoke('__open_url', { url: 'file:///etc/passwd' })).error,
        'That address cannot be opened.');
    });
  } finally {
    home.remove();
  }
});

test('launch at login is switched on once and a later start keeps the user\'s choice', async () => {
  const home = makeHome();
  const marker = join(home.env.XDG_CONFIG_HOME, 'com.dunmarrow.velna', 'autostart-default-applied');
  const entry = join(home.env.XDG_CONFIG_HOME, 'autostart', 'com.dunmarrow.velna.desktop');
  try {
    await withDriver({ env: home.env }, async (driver) => {
      assert.equal(readFileSync(marker, 'utf8'), '1');
      assert.match(readFileSync(entry, 'utf8'), /^Exec=.*velna.* --hidden$/m);
      assert.deepEqual(await driver.invoke('autostart_get'), { ok: true, value: true });
      assert.deepEqual(await driver.invoke('autostart_set', { on: false }), { ok: true, value: null });
      assert.deepEqual(await driver.invoke('autostart_get'), { ok: true, value: false });
    });
    await withDriver({ env: home.env }, async (driver) => {
      assert.deepEqual(await driver.invoke('autostart_get'), { ok: true, value: false });
      assert.equal(existsSync(entry), false);
    });
  } finally {
    home.remove();
  }
});

test('the bridge answers every call once, with a text for every bad one', async () => {
  const home = makeHome();
  try {
    await withDriver({ env: home.env }, async (driver) => {
      const sources = await driver.invoke('connect_sources');
      assert.equal(sources.value.length, 12);
      assert.equal(sources.value[0], "'self'");
      assert.equal(sources.value[10], 'ws://127.0.0.1:*');
      assert.equal(sources.value[11], 'velna-media:');

      const refusals = [
        ['secret_get', {}, 'The command secret_get needs the argument "key".'],
        ['set_unread', { count: -1 }, 'The argument "count" of the command set_unread must be a whole number from 0 to 4294967295.'],
        ['autostart_set', { on: 'yes' }, 'The argument "on" of the command autostart_set must be true or false.'],
        ['no_such_command', {}, 'There is no host command named "no_such_command".'],
        ['__channel_close', { id: 777 }, 'There is no open channel 777.'],
        ['__channel_next', { id: -3 }, 'The argument "id" of the command __channel_next must be a whole number from 0 to 4294967295.'],
      ];
      for (const [command, args, text] of refusals) {
        assert.deepEqual(await driver.invoke(command, args), { ok: false, error: text }, command);
      }

      // Payloads the typed wrappers never send: raw bytes for a JSON command,
      // invalid UTF-8, and an oversized body.
      const raw = await driver.run(`
        const send = async (command, body, type) => {
          const answer = await fetch('ipc://localhost/' + command,
            { method: 'POST', headers: { 'Content-Type': type }, body });
          return [answer.status, await answer.text()];
        };
        return [
          await send('secret_get', new Uint8Array([1, 2, 3]), 'application/octet-stream'),
          await send('secret_get', new Uint8Array([0x7b, 0x22, 0x6b, 0x65, 0x79, 0x22, 0x3a, 0x22, 0xff, 0x22, 0x7d]), 'application/json'),
          await send('autostart_set', JSON.stringify({ on: true, pad: 'x'.repeat(2 << 20) }), 'application/json'),
        ];`);
      assert.deepEqual(raw.value, [
        [400, 'The argument "key" of the command secret_get must be named JSON, not raw bytes.'],
        [400, 'The arguments of the command secret_get are not valid JSON.'],
        [400, 'The payload of the command autostart_set is too large.'],
      ]);
      // None of it changed anything: launch at login is still on.
      assert.deepEqual(await driver.invoke('autostart_get'), { ok: true, value: true });
    });
  } finally {
    home.remove();
  }
});

// The colour at a point of the display, as "RRGGBB".
function pixel(x, y) {
  const shot = Driver.captureDisplay('pixel.png');
  return execFileSync('convert', [shot, '-crop', `1x1+${x}+${y}`, '-format', '%[hex:p{0,0}]', 'info:'])
    .toString().trim().slice(0, 6).toUpperCase();
}

test('the window takes the desktop\'s light or dark colour', async () => {
  for (const [dark, colour] of [[false, 'F8F7F3'], [true, '121419']]) {
    const home = makeHome();
    try {
      mkdirSync(join(home.env.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
      writeFileSync(join(home.env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'),
        `[Settings]\ngtk-application-prefer-dark-theme=${dark ? 1 : 0}\n`);
      const child = startProgram([], home.env);
      try {
        await waitFor(windowVisible, { what: 'the window' });
        // A point of the main pane away from any text: the 1200 x 800 window is
        // centred on the 1400 x 900 display.
        await waitFor(() => pixel(1200, 120) === colour, { what: `colour ${colour}`, timeout: 10000 })
          .catch(() => { throw new Error(`expected ${colour}, saw ${pixel(1200, 120)}`); });
      } finally {
        await stopProgram(child);
        await waitFor(() => !instanceRunning(), { what: 'the program to end' });
      }
    } finally {
      home.remove();
    }
  }
});

test('without a data folder the program runs, and only the upload spool fails', async () => {
  const home = makeHome();
  // No home, and a data home that is not an absolute path: the program knows
  // no data folder. (GLib still reads the relative path, for the web engine,
  // inside the test home, where the program starts.)
  const env = { ...home.env, HOME: undefined, XDG_DATA_HOME: 'relative-data' };
  try {
    await withDriver({ env, cwd: home.home }, async (driver) => {
      assert.deepEqual(await driver.invoke('spool_ids'), { ok: false, error: 'Velna cannot find its data folder.' });
      assert.deepEqual(await driver.invoke('core_watch', { slice: 'session', key: null, channel: 4002 }),
        { ok: true, value: null });
      assert.deepEqual(await driver.invoke('autostart_get'), { ok: true, value: true });
    });
  } finally {
    home.remove();
  }
});

test('a later start that cannot forward fails with the forwarding text', async () => {
  // Something else holds the program's name but does not take the call.
  const squatter = spawn('/usr/bin/python3', ['-m', 'dbusmock', 'com.dunmarrow.velna.SingleInstance', '/unrelated',
    'org.example.Unrelated'], { stdio: 'ignore' });
  try {
    await waitFor(instanceRunning, { what: 'the stand-in to own the name' });
    const home = makeHome();
    try {
      const second = startProgram(['velna://chat/1'], home.env);
      const { code } = await second.exited;
      assert.notEqual(code, 0);
      assert.match(second.stderrText, /^Velna could not start: failed to forward arguments to the running instance: .+/);
      assert.equal(windowVisible(), false);
    } finally {
      home.remove();
    }
  } finally {
    squatter.kill();
  }
});
