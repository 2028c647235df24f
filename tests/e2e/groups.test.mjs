// A group made in the real program: Demo A starts it from "New chat" with
// Demo B from the chat list and Demo C found by address, sees its members in
// the chat-info pane, makes an invite link, removes Demo C once confirmed and
// finally leaves; velna-cli shows Demo B and Demo C what they would see.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { chatRow, signIn } from './chat-steps.mjs';
import { removeHome } from './desktop.mjs';
import { makeHome, waitFor, withDriver } from './driver.mjs';
import { cliUser, startService } from './service.mjs';

const SLOW = 60000;
const TITLE = 'Saturday ropes';

const inSection = (label, path) => `//section[@aria-label='${label}']${path}`;
const exists = async (driver, xpath) =>
  (await driver.run('return !!document.evaluate(args[0], document, null, 9, null).singleNodeValue;', xpath)).value;
// The member lines of the chat-info pane, as shown.
const members = async (driver) =>
  (await driver.run("return [...document.querySelectorAll('section.chat-info ul li > span')].map((s) => s.textContent.trim());")).value;

test('a group started in the window is managed from its info pane', async () => {
  const service = await startService();
  const home = makeHome();
  const env = { ...home.env, VELNA_DEV_SERVER: service.origin };
  let demoB;
  let demoC;
  try {
    await withDriver({ env }, async (driver) => {
      const [b, c] = await Promise.all([
        cliUser(service.origin, 'demo-b@velna.test'),
        cliUser(service.origin, 'demo-c@velna.test'),
        signIn(driver, 'demo-a@velna.test'),
      ]);
      demoB = b;
      demoC = c;
      // Demo B is known from the direct chat the demo accounts share.
      await waitFor(() => exists(driver, chatRow('Demo B')), { timeout: SLOW, what: 'the chat list' });
      await driver.click('.new-chat-button');
      const knownB = inSection('New chat', "//label[normalize-space()='Demo B']/input");
      await waitFor(() => exists(driver, knownB), { what: 'Demo B among the people offered' });
      await driver.click(knownB, 'xpath');
      await driver.type('.new-chat input[type=email]', 'demo-c@velna.test');
      await driver.click(inSection('New chat', "//button[text()='Find']"), 'xpath');
      await waitFor(() => exists(driver, inSection('New chat', "//label[normalize-space()='Demo C']/input")), { what: 'Demo C found' });
      await driver.type('.group-title', TITLE);
      await driver.click(inSection('New chat', "//button[text()='Start group']"), 'xpath');

      const chatId = await waitFor(
        async () => /^#\/chats\/([^/?]+)$/.exec((await driver.run('return location.hash;')).value)?.[1] ?? null,
        { timeout: SLOW, what: 'the new group opened' },
      );
      await waitFor(() => exists(driver, chatRow(TITLE)), { timeout: SLOW, what: 'the group in the chat list' });
      const listedForC = await demoC.run('chats');
      assert.ok(listedForC.includes(decodeURIComponent(chatId)), listedForC);

      await driver.click("//a[text()='Chat info']", 'xpath');
      await waitFor(async () => (await members(driver)).length === 3, { timeout: SLOW, what: 'three members in the info pane' });
      assert.deepEqual((await members(driver)).toSorted(), ['Demo B', 'Demo C', 'You Owner']);

      await driver.click(inSection('Chat info', "//button[text()='Make invite link']"), 'xpath');
      const link = await waitFor(async () => (await driver.run("return document.querySelector('section.chat-info input[readonly]')?.value ?? null;")).value, {
        what: 'the invite link',
      });
      assert.match(link, /\/join\/[A-Za-z0-9_-]+$/);

      // Removing asks first; Demo C is gone only once it is confirmed.
      const removeC = inSection('Chat info', "//li[.//span[starts-with(normalize-space(), 'Demo C')]]//button[text()='Remove']");
      await driver.click(removeC, 'xpath');
      assert.equal(await driver.text('section.chat-info [role=alertdialog] p'), `Remove Demo C from ${TITLE}?`);
      assert.equal((await members(driver)).length, 3);
      await driver.click(inSection('Chat info', "//div[@role='alertdialog']//button[text()='Remove']"), 'xpath');
      await waitFor(async () => (await members(driver)).length === 2, { timeout: SLOW, what: 'Demo C removed' });
      await waitFor(async () => !(await demoC.run('chats')).includes(decodeURIComponent(chatId)), { timeout: SLOW, what: "the group gone from Demo C's chats" });

      await driver.click(inSection('Chat info', "//button[text()='Leave group']"), 'xpath');
      await driver.click(inSection('Chat info', "//div[@role='alertdialog']//button[text()='Leave']"), 'xpath');
      await waitFor(async () => (await driver.run('return location.hash;')).value === '#/chats', { timeout: SLOW, what: 'the chat list after leaving' });
      await waitFor(async () => !(await exists(driver, chatRow(TITLE))), { timeout: SLOW, what: 'the group gone from the list' });
      const listedForB = await demoB.run('chats');
      assert.ok(listedForB.includes(decodeURIComponent(chatId)), listedForB);
    });
  } finally {
    demoB?.remove();
    demoC?.remove();
    await removeHome(home);
    await service.stop();
  }
});
