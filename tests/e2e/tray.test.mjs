// The tray, the launcher badge, ringing and notifications as the desktop
// sees them: the indicator's menu and title on the bus, the launcher-entry
// signal, the notification daemon's calls, and the windows on the display.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  badgeUpdates, chooseTrayEntry, closeWindow, mainWindow, mockNotifications, programBus, removeHome, trayMenu,
  trayTitle, urgent, visibleWindows, watchBus,
} from './desktop.mjs';
import { Driver, makeHome, startProgram, stopProgram, waitFor, withDriver } from './driver.mjs';

const ENTRY = 'application://com.dunmarrow.velna.desktop';

test('the tray menu, and the tooltip and launcher badge following set_unread', async () => {
  const home = makeHome();
  const badge = watchBus("type='signal',interface='com.canonical.Unity.LauncherEntry'");
  try {
    await withDriver({ env: home.env, args: ['--hidden'] }, async (driver) => {
      const bus = programBus();
      assert.deepEqual(trayMenu(bus).map((e) => e.label),
        ['Open Velna', '---', 'About Velna', 'Check for Updates\u2026', '---', 'Quit Velna']);
      assert.equal(trayTitle(bus), 'Velna');

      const shown = [];
      for (const [count, title] of [[1, 'Velna: 1 unread message'], [42, 'Velna: 42 unread messages'], [0, 'Velna']]) {
        assert.deepEqual(await driver.invoke('set_unread', { count }), { ok: true, value: null });
        assert.equal(trayTitle(bus), title);
        shown.push([ENTRY, count, count !== 0]);
        await waitFor(() => badgeUpdates(badge).length === shown.length, { what: `the badge for ${count}` });
      }
      assert.deepEqual(badgeUpdates(badge), shown);
      // The entry the badge names is installed, so a dock can find the program.
      const entry = readFileSync(join(home.env.XDG_DATA_HOME, 'applications', ENTRY.replace('application://', '')), 'utf8');
      assert.match(entry, /^Exec=\S*velna$/m);
      assert.doesNotMatch(entry, /^NoDisplay=true$/m);

      // A negative count is refused before anything changes; the next good
      // count is the very next badge update.
      assert.equal((await driver.invoke('set_unread', { count: -1 })).ok, false);
      assert.equal(trayTitle(bus), 'Velna');
      await driver.invoke('set_unread', { count: 7 });
      await waitFor(() => badgeUpdates(badge).length === 4, { what: 'the badge for 7' });
      assert.deepEqual(badgeUpdates(badge).at(-1), [ENTRY, 7, true]);

      // The call flag only answers; the update checker reads it.
      assert.deepEqual(await driver.invoke('set_in_call', { inCall: true }), { ok: true, value: null });
      assert.deepEqual(await driver.invoke('set_in_call', { inCall: false }), { ok: true, value: null });
      assert.equal((await driver.invoke('set_in_call', {})).error, 'The command set_in_call needs the argument "inCall".');
    });
  } finally {
    badge.kill();
    await removeHome(home);
  }
});

test('"Open Velna" shows the window, "About Velna" opens a closable About box, "Quit Velna" ends with 0', async () => {
  const home = makeHome();
  const child = startProgram(['--hidden'], home.env);
  try {
    await waitFor(() => { try { return trayMenu().length > 0; } catch { return false; } }, { what: 'the tray' });
    assert.equal(mainWindow(), undefined);

    // No release manifest on this machine: the check says it failed.
    chooseTrayEntry('Check for Updates\u2026');
    const failed = await waitFor(() => visibleWindows().find((w) => w.name === 'Check for Updates'),
      { what: 'the failed check' });
    spawn('xdotool', ['windowfocus', '--sync', failed.id, 'key', 'Escape']);
    await waitFor(() => !visibleWindows().some((w) => w.name === 'Check for Updates'), { what: 'it to close' });
    chooseTrayEntry('Open Velna');
    await waitFor(mainWindow, { what: 'the window' });

    chooseTrayEntry('About Velna');
    const about = await waitFor(() => visibleWindows().find((w) => w.name === 'About Velna'), { what: 'the About box' });
    Driver.captureDisplay('about.png');
    spawn('xdotool', ['windowfocus', '--sync', about.id, 'key', 'Escape']);
    await waitFor(() => !visibleWindows().some((w) => w.name === 'About Velna'), { what: 'the About box to close' });

    chooseTrayEntry('Quit Velna');
    assert.deepEqual(await child.exited, { code: 0, signal: null });
  } finally {
    await stopProgram(child);
    await removeHome(home);
  }
});

test('in a legacy tray a left click shows the window and a right click only opens the menu', async () => {
  const home = makeHome();
  const panel = spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '24'],
    { stdio: 'ignore' });
  const child = startProgram(['--hidden'], home.env);
  try {
    // The icon, embedded in the panel, carries the program's name.
    const icon = await waitFor(() => visibleWindows().find((w) => w.name === 'Velna' && w.width < 64),
      { what: 'the tray icon' });
    const at = [String(icon.x + icon.width / 2), String(icon.y + icon.height / 2)];
    const click = (button) => new Promise((done) =>
      spawn('xdotool', ['mousemove', ...at, 'click', button]).once('exit', done));

    await click('3');
    const menu = await waitFor(() => visibleWindows().find((w) => w.name === 'velna' && w.x >= 0 && w.height > 50),
      { what: 'the menu' });
    Driver.captureDisplay('tray-menu.png');
    assert.equal(mainWindow(), undefined);
    spawn('xdotool', ['key', 'Escape']);
    await waitFor(() => !visibleWindows().some((w) => w.id === menu.id), { what: 'the menu to close' });

    await click('1');
    await waitFor(mainWindow, { what: 'the window' });

    // With the icon in a tray, closing only hides the window; the icon
    // brings it back.
    await waitFor(() => {
      const shown = mainWindow();
      if (shown) closeQuietly(shown.id);
      return !shown;
    }, { interval: 2000, timeout: 60000, what: 'the window to hide' });
    await click('1');
    await waitFor(mainWindow, { what: 'the window again' });
    assert.equal(child.exitCode, null);
  } finally {
    await stopProgram(child);
    panel.kill();
    await removeHome(home);
  }
});

// A close request for a window that went away meanwhile is no failure.
function closeQuietly(id) {
  try {
    closeWindow(id);
  } catch {
    // the window is gone
  }
}

test('with no tray on the desktop, closing the window quits with 0', async () => {
  const home = makeHome();
  const child = startProgram([], home.env);
  try {
    const window = await waitFor(mainWindow, { what: 'the window' });
    // On a busy machine the window may be shown before its close handler
    // is in place; a hidden window would take no second close request.
    const ended = () => child.exitCode !== null || child.signalCode !== null;
    await waitFor(() => {
      if (!ended()) closeQuietly(window.id);
      return ended();
    }, { interval: 2000, timeout: 60000, what: 'the program to quit' });
    assert.deepEqual(await child.exited, { code: 0, signal: null });
  } finally {
    await stopProgram(child);
    await removeHome(home);
  }
});

test('ring shows the window, asks for attention and notifies; stop_ring ends the attention request', async () => {
  const home = makeHome();
  const daemon = await mockNotifications(home.home);
  try {
    await withDriver({ env: home.env, args: ['--hidden'] }, async (driver) => {
      assert.equal(mainWindow(), undefined);
      assert.deepEqual(await driver.invoke('ring', { title: 'Ana', body: 'Incoming voice call' }), { ok: true, value: null });
      const window = await waitFor(mainWindow, { what: 'the window' });
      assert.equal(urgent(window.id), true);
      await waitFor(() => daemon.calls().some((c) => c.startsWith('Notify')), { what: 'the notification' });
      assert.deepEqual(daemon.calls().filter((c) => c.startsWith('Notify')),
        ['Notify "Velna" 0 "" "Ana" "Incoming voice call" [] {"desktop-entry": "com.dunmarrow.velna"} -1']);

      assert.deepEqual(await driver.invoke('stop_ring'), { ok: true, value: null });
      assert.equal(urgent(window.id), false);

      // Names and previews come from other people: the daemon reads markup,
      // so the body arrives escaped, as text.
      await driver.invoke('ring', { title: 'Bo & <i>co</i>', body: '<a href="x">hi</a>' });
      await waitFor(() => daemon.calls().filter((c) => c.startsWith('Notify')).length === 2, { what: 'the second' });
      assert.match(daemon.calls().filter((c) => c.startsWith('Notify'))[1],
        /^Notify "Velna" 0 "" "Bo & <i>co<\/i>" "&lt;a href=&quot;x&quot;&gt;hi&lt;\/a&gt;" /);
      await driver.invoke('stop_ring');
      // Ending the ring never withdraws the notice.
      assert.equal(daemon.calls().some((c) => c.startsWith('CloseNotification')), false);

      // The page's own notifications reach the same daemon.
      const page = await driver.run(`const before = Notification.permission;
        new Notification('Cleo', { body: 'New message' });
        return before;`);
      assert.equal(page.value, 'granted');
      await waitFor(() => daemon.calls().some((c) => c.includes('"Cleo"')), { what: 'the page\'s notification' });
      assert.match(daemon.calls().find((c) => c.includes('"Cleo"')), /^Notify "Velna" 0 "" "Cleo" "New message" /);
    });
  } finally {
    await daemon.stop();
    await removeHome(home);
  }
});
