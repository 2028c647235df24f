// Notices in the real program: Demo A reads a group while Demo B writes to
// them directly with velna-cli; a banner names Demo B, the page title counts
// the unread message, and the banner leads to the message. Then the
// notification settings, quiet hours and the chat's own settings, as a person
// changes them. The window is captured in the light and the dark theme.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openChat } from './chat-steps.mjs';
import { captureWindow, withDemoPair } from './demo-window.mjs';
import { waitFor } from './driver.mjs';

const SLOW = 60000;
const GROUP = 'Launch team';

const page = (driver, script, ...args) => driver.run(script, ...args).then((answer) => answer.value);
const route = async (driver) => decodeURIComponent((await page(driver, 'return location.hash;')).slice(1));
const go = (driver, path) => page(driver, 'location.hash = args[0];', `#${path}`);
const banner = (driver) =>
  page(driver, "const b = document.querySelector('.banner'); return b ? { title: b.querySelector('strong')?.textContent, body: b.querySelector('.banner-link span')?.textContent } : null;");
const checkbox = (label) => `//label[normalize-space()='${label}']/input`;

async function chooseTheme(driver, shade) {
  await go(driver, '/you');
  await waitFor(() => page(driver, "return !!document.querySelector('input[name=theme]');"), { what: 'the theme choice' });
  await driver.click(`input[name=theme][value=${shade}]`);
  await waitFor(async () => (await page(driver, 'return document.documentElement.dataset.theme;')) === shade, { what: `the ${shade} theme` });
}

// Demo B writes `text` to Demo A while Demo A has the group open; the banner that shows is answered.
async function bannerFor(driver, demoB, direct, group, text) {
  await go(driver, `/chats/${encodeURIComponent(group)}`);
  await waitFor(async () => (await route(driver)) === `/chats/${group}`, { what: 'the group on screen' });
  assert.equal(await demoB.run('send', direct, text), 'sent\n');
  return waitFor(banner.bind(null, driver), { timeout: SLOW, what: `a banner for "${text}"` });
}

async function settingsScreens(driver, direct, shade) {
  await chooseTheme(driver, shade);
  // A banner still on screen from the steps before would hide part of the page.
  await page(driver, "document.querySelector('.banner-dismiss')?.click();");
  await go(driver, '/you/notifications');
  await waitFor(async () => (await driver.text('#root h1')) === 'Notifications and sounds', { timeout: SLOW, what: 'the notification settings' });
  await captureWindow(driver, 'notify-settings');
  await go(driver, `/chats/${encodeURIComponent(direct)}/notifications`);
  await waitFor(() => page(driver, "return !!document.querySelector('input[type=radio][name=notify]');"), { timeout: SLOW, what: "the chat's notification settings" });
  await captureWindow(driver, 'notify-chat');
}

test('a banner names Demo B while another chat is open, the title counts the message, and the settings take effect', async () => {
  await withDemoPair(async (driver, demoB) => {
    const group = (await demoB.run('new-chat', 'demo-a@velna.test', 'demo-c@velna.test', '--title', GROUP)).trim();
    assert.equal(await demoB.run('send', group, 'Kick-off at ten'), 'sent\n');
    const direct = /^(\S+)\tdirect\t/m.exec(await demoB.run('chats'))[1];
    assert.equal(await openChat(driver, GROUP), group);
    await waitFor(async () => (await driver.title()) === 'Velna', { timeout: SLOW, what: 'nothing unread' });

    // Message text is off by default: the banner says who wrote, not what.
    assert.deepEqual(await bannerFor(driver, demoB, direct, group, 'Lunch at noon?'), { title: 'Demo B', body: 'New message from Demo' });
    await waitFor(async () => (await driver.title()) === '(1) Velna', { what: 'the unread count in the title' });
    await page(driver, 'document.activeElement?.blur();');
    await captureWindow(driver, 'notify-banner');

    // The banner leads to the message, in its chat, and goes.
    await driver.click('.banner-link');
    await waitFor(async () => (await route(driver)).startsWith(`/m/${direct}/`), { what: 'the message opened from the banner' });
    assert.equal(await banner(driver), null);

    // With message text on, the banner shows it.
    await go(driver, '/you/notifications');
    await waitFor(async () => (await driver.text('#root h1')) === 'Notifications and sounds', { timeout: SLOW, what: 'the notification settings' });
    await driver.click(checkbox('Show message text in notifications'), 'xpath');
    await waitFor(() => page(driver, "return document.querySelector('.settings-row input')?.checked === true;"), { what: 'message text on' });
    await chooseTheme(driver, 'dark');
    const shown = await bannerFor(driver, demoB, direct, group, 'Bring the slides');
    assert.deepEqual(shown, { title: 'Demo B', body: 'Bring the slides' });
    await waitFor(async () => (await driver.title()) === '(1) Velna', { what: 'the unread count in the title' });
    await page(driver, 'document.activeElement?.blur();');
    await captureWindow(driver, 'notify-banner');

    // Quiet hours, saved through the core and shown again from it.
    await go(driver, '/you/notifications');
    await waitFor(async () => (await driver.text('#root h1')) === 'Notifications and sounds', { timeout: SLOW, what: 'the notification settings' });
    await driver.click(checkbox('Quiet hours'), 'xpath');
    await driver.click("//button[normalize-space()='Save quiet hours']", 'xpath');
    await waitFor(() => page(driver, "return [...document.querySelectorAll('.settings-hint')].some((p) => p.textContent === args[0]);", 'No message notifications from 22:00 to 07:00. Calls still ring.'), {
      what: 'the quiet hours described',
    });

    // Muting the direct chat for 8 hours.
    await go(driver, `/chats/${encodeURIComponent(direct)}/notifications`);
    await waitFor(() => page(driver, "return !!document.querySelector('input[type=radio][name=notify]');"), { timeout: SLOW, what: "the chat's notification settings" });
    await driver.click("//label[normalize-space()='Mute']/input", 'xpath');
    await waitFor(() => page(driver, "return [...document.querySelectorAll('input[name=notify]')].find((i) => i.parentElement.textContent.trim() === 'Mute')?.checked;"), {
      what: 'the chat muted',
    });
    // A muted chat leaves the title count: Demo B's unread message no longer counts.
    await waitFor(async () => (await driver.title()) === 'Velna', { what: 'the muted chat out of the title count' });
    await go(driver, '/you');
    await go(driver, `/chats/${encodeURIComponent(direct)}/notifications`);
    await waitFor(() => page(driver, "return [...document.querySelectorAll('input[name=notify]')].find((i) => i.parentElement.textContent.trim() === 'Mute')?.checked;"), {
      timeout: SLOW,
      what: 'the chat still muted when shown again',
    });

    await settingsScreens(driver, direct, 'dark');
    await settingsScreens(driver, direct, 'light');
  });
});
