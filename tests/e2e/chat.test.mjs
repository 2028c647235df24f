// A conversation in the real program, as a person has it: sign in on the
// sign-in screen, open the chat with Demo B, send a formatted message, read
// Demo B's answer (written with velna-cli), switch to the narrow layout and
// back, sign out and meet the page that is not there.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { FORMATTED, heading, openChat, ownBubbleStatus, signIn, writeFormatted } from './chat-steps.mjs';
import { removeHome } from './desktop.mjs';
import { makeHome, waitFor, withDriver } from './driver.mjs';
import { cliUser, startService } from './service.mjs';

const ANSWER = 'Answer from Demo B';
const SLOW = 60000;

const layout = async (driver) =>
  (
    await driver.run(`return {
      frame: document.querySelector('.frame')?.dataset.layout ?? null,
      tabs: !!document.querySelector('.tab-bar'),
      rail: !!document.querySelector('.rail'),
      width: window.innerWidth,
    };`)
  ).value;

test('a signed-in person writes to Demo B, reads the answer, narrows the window and signs out', async () => {
  const service = await startService();
  const home = makeHome();
  const env = { ...home.env, VELNA_DEV_SERVER: service.origin };
  let demoB;
  try {
    await withDriver({ env }, async (driver) => {
      // Demo B signs in on the command line while the window starts.
      const [cli] = await Promise.all([cliUser(service.origin, 'demo-b@velna.test'), signIn(driver, 'demo-a@velna.test')]);
      demoB = cli;

      const chatId = await openChat(driver, 'Demo B');
      await writeFormatted(driver);
      const sent = await waitFor(
        async () => {
          const status = await ownBubbleStatus(driver, FORMATTED.text);
          return status && !/status-(sending|failed)/.test(status) ? status : null;
        },
        { timeout: SLOW, what: 'the message to show as sent' },
      );
      assert.match(sent, /status-(sent|delivered|read)/);
      assert.equal(await driver.text('.bubble.own .rich-text strong'), FORMATTED.bold);
      assert.equal(await driver.text('.composer-editor'), '');

      const opened = await demoB.run('open', chatId);
      assert.ok(opened.split('\n').some((line) => line.endsWith(`\t${FORMATTED.text}`)), opened);
      assert.equal(await demoB.run('send', chatId, ANSWER), 'sent\n');
      await waitFor(
        () => driver.run("return [...document.querySelectorAll('.bubble.other .rich-text')].some((t) => t.textContent === args[0]);", ANSWER).then((r) => r.value),
        { timeout: SLOW, what: "Demo B's answer in the window" },
      );
      // The chat's line in the list follows the newest message.
      await waitFor(async () => (await driver.text('.chat-row-preview')) === ANSWER, { what: 'the answer as the chat\'s last line' });

      await driver.setWindowSize(800, 700);
      const narrow = await waitFor(async () => ((await layout(driver)).frame === 'narrow' ? layout(driver) : null), { what: 'the narrow layout' });
      assert.ok(narrow.width < 900, JSON.stringify(narrow));
      // The open chat stands alone, with its way back; the tab bar belongs to the chat list.
      assert.deepEqual({ tabs: narrow.tabs, rail: narrow.rail }, { tabs: false, rail: false });
      await driver.click('a.back-link');
      await waitFor(async () => (await layout(driver)).tabs, { what: 'the tab bar' });
      assert.equal((await layout(driver)).rail, false);

      await driver.setWindowSize(1200, 800);
      await waitFor(async () => (await layout(driver)).frame === 'wide', { what: 'the wide layout' });
      assert.deepEqual(await layout(driver).then(({ tabs, rail }) => ({ tabs, rail })), { tabs: false, rail: true });

      // Sign-out reloads the interface, which may end the script's wait.
      await driver.invoke('core_call', { op: 'signOut', args: { keep: false } }).catch(() => {});
      await waitFor(async () => (await heading(driver)) === 'Sign in to Velna', { timeout: SLOW, what: 'the sign-in screen' });
      await driver.run("location.hash = '#/no-such-page';");
      await waitFor(async () => (await heading(driver)) === 'Page not found', { what: '"Page not found"' });
      assert.equal(await driver.text('.status-screen .button'), 'Go to sign in');
    });
  } finally {
    demoB?.remove();
    await removeHome(home);
    await service.stop();
  }
});
