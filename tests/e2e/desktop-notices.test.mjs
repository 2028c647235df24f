// New messages reach the desktop while the window is hidden: the tray's
// title and the launcher count follow the unread messages, a notification
// names the chat without the message's text (unless the person asked for
// it), and clicking the notification opens the window on the message.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { busCall, mainWindow, mockNotifications, removeHome, trayTitle } from './desktop.mjs';
import { makeHome, waitFor, withDriver } from './driver.mjs';
import { cliUser, DEMO_PASSWORD, startService } from './service.mjs';

const SLOW = 60000;
const notices = (daemon) => daemon.calls().filter((c) => c.startsWith('Notify') && !c.includes('"Ana"'));

test('a message to a hidden window becomes a tray count and a notification that opens it', async () => {
  const service = await startService();
  const home = makeHome();
  const daemon = await mockNotifications(home.home);
  let demoB;
  try {
    // Started at login: the window stays hidden, so Demo A signs in through the page's core calls.
    await withDriver({ env: { ...home.env, VELNA_DEV_SERVER: service.origin }, args: ['--hidden'] }, async (driver) => {
      demoB = await cliUser(service.origin, 'demo-b@velna.test');
      const step = await driver.invoke('core_call', {
        op: 'signInWithPassword', args: { email: 'demo-a@velna.test', password: DEMO_PASSWORD },
      });
      assert.equal(step.ok, true, JSON.stringify(step));
      assert.equal(step.value.step, 'signed-in');
      assert.equal(mainWindow(), undefined);
      const chatId = (await demoB.run('chats')).split('\n').find((line) => line.includes('Demo A')).split('\t')[0];

      assert.equal(await demoB.run('send', chatId, 'The secret plan'), 'sent\n');
      await waitFor(() => notices(daemon).length === 1, { timeout: SLOW, what: 'the notification' });
      assert.match(notices(daemon)[0], /^Notify "Velna" 0 "" "Demo B" "New message from Demo" \["default", "Open"\] /);
      await waitFor(() => trayTitle() === 'Velna: 1 unread message', { what: 'the tray count' });

      // Asked for, the text is shown: the chat's preview line.
      await driver.invoke('core_call', { op: 'setNotifySettings', args: { text: true } });
      assert.equal(await demoB.run('send', chatId, 'Meet at five'), 'sent\n');
      await waitFor(() => notices(daemon).length === 2, { timeout: SLOW, what: 'the second notification' });
      assert.match(notices(daemon)[1], /^Notify "Velna" 0 "" "Demo B" "Meet at five" /);
      await waitFor(() => trayTitle() === 'Velna: 2 unread messages', { what: 'the tray count of two' });

      // The daemon numbers its notices from 1; a click on the second one.
      busCall('org.freedesktop.Notifications', '/org/freedesktop/Notifications', 'org.freedesktop.DBus.Mock.EmitSignal',
        'org.freedesktop.Notifications', 'ActionInvoked', 'us', "[<uint32 2>, <'default'>]");
      await waitFor(mainWindow, { what: 'the window to open' });
      const route = await waitFor(async () => {
        const hash = (await driver.run('return location.hash;')).value;
        return hash.startsWith(`#/m/${chatId}/`) || hash === `#/chats/${chatId}` ? hash : null;
      }, { what: 'the message to open' });
      assert.ok(route);
    });
  } finally {
    demoB?.remove();
    await daemon.stop();
    await service.stop();
    await removeHome(home);
  }
});
