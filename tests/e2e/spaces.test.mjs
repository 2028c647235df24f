// Spaces in the real program, as a person has them: Demo A makes a space,
// lands in its #general, makes a channel (seeing its name as it will look),
// copies the invite link, which Demo B joins with velna-cli; Demo B writes in
// #general and Demo A reads it there; a guest link to the new channel brings
// Demo C in as a guest, as the members page shows; Demo A opens the channel
// again from the list, and in the one-pane layout goes back from it to the
// space's channels. The window is captured in the light and the dark theme.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { signIn } from './chat-steps.mjs';
import { captureWindow } from './demo-window.mjs';
import { removeHome } from './desktop.mjs';
import { makeHome, waitFor, withDriver } from './driver.mjs';
import { cliUser, startService } from './service.mjs';

const SLOW = 60000;
const SPACE = 'Hill Choir';
const NOTE = 'Rehearsal moves to Thursday';

const page = (driver, script, ...args) => driver.run(script, ...args).then((answer) => answer.value);
const shows = (driver, css, text) => () => page(driver, 'return [...document.querySelectorAll(args[0])].some((e) => e.textContent === args[1]);', css, text);
const button = (label) => `//button[normalize-space()='${label}']`;
const channelRow = (title) => `//button[contains(@class, 'channel-row')][.//span[@class='channel-row-title' and text()='${title}']]`;
const route = async (driver) => decodeURIComponent((await page(driver, 'return location.hash;')).slice(1));

// Types into the input labelled `label` inside the open sheet.
async function fill(driver, label, text) {
  const id = await page(driver, "return [...document.querySelectorAll('.space-sheet label')].find((l) => l.textContent === args[0])?.htmlFor ?? null;", label);
  assert.ok(id, `a field labelled ${label}`);
  await driver.type(`[id="${id}"]`, text);
}


// Makes a space from the overview; a new space opens on its #general.
async function makeSpace(driver, name) {
  await page(driver, "location.hash = '#/spaces';");
  await waitFor(shows(driver, 'h1', 'Spaces'), { timeout: SLOW, what: 'the spaces overview' });
  await driver.click(button('New space'), 'xpath');
  await fill(driver, 'Name', name);
  await driver.click(button('Create space'), 'xpath');
  await waitFor(async () => (await driver.text('.channel-header h1')) === '#general' && (await driver.text('.space-head h2')) === name, {
    timeout: SLOW,
    what: `#general of ${name}`,
  });
  const [, spaceId, generalId] = /^\/spaces\/([^/]+)\/([^/?]+)/.exec(await route(driver));
  return { spaceId, generalId };
}

// Makes a channel in the space shown, checking its name as it will look, and answers its id.
async function makeChannel(driver, typed, shown) {
  await driver.click(button('New channel'), 'xpath');
  await fill(driver, 'Name', typed);
  await waitFor(shows(driver, '.channel-preview', shown), { what: 'the name as it will look' });
  await driver.click(button('Create channel'), 'xpath');
  await waitFor(shows(driver, '.channel-header h1', shown), { timeout: SLOW, what: 'the new channel' });
  return /^\/spaces\/[^/]+\/([^/?]+)/.exec(await route(driver))[1];
}

// The person's steps; Demo B and Demo C act through velna-cli.
async function walkThrough(driver, service, demoB, demoC) {
  const { spaceId, generalId } = await makeSpace(driver, SPACE);
  assert.ok(await page(driver, "return !!document.querySelector(`.rail-tile[aria-label='${args[0]}']`);", SPACE), 'the space has its tile in the rail');
  const channelId = await makeChannel(driver, 'Alto Parts', '#alto-parts');
  assert.notEqual(channelId, generalId);
  await waitFor(async () => (await page(driver, "return [...document.querySelectorAll('.channel-row-title')].map((t) => t.textContent);")).join() === 'alto-parts,general', {
    timeout: SLOW,
    what: 'both channels in title order',
  });

  await driver.click(button('Invite people'), 'xpath');
  const link = await waitFor(() => page(driver, "return document.querySelector('.space-sheet .link-text')?.value || null;"), { timeout: SLOW, what: 'the invite link' });
  assert.match(link, new RegExp(`^${service.origin.replace(/[.]/g, '\\.')}/spaces/join/[A-Za-z0-9_-]+$`));
  await driver.click(`(${button('Copy')})[1]`, 'xpath');
  await waitFor(shows(driver, '.space-sheet button', 'Copied'), { what: 'the link copied' });
  await captureWindow(driver, 'space-invite');
  await driver.click(button('Done'), 'xpath');

  assert.equal((await demoB.run('join', link)).trim(), spaceId);
  assert.equal(await demoB.run('send', generalId, NOTE), 'sent\n');
  await driver.click(channelRow('general'), 'xpath');
  await waitFor(shows(driver, '.bubble.other .rich-text', NOTE), { timeout: SLOW, what: "Demo B's note in #general" });

  // A guest link to #alto-parts only, which Demo C follows.
  await driver.click(button('Invite people'), 'xpath');
  const altoBox = "//label[normalize-space()='#alto-parts']/input";
  // As a person would, once the sheet shows its links.
  await waitFor(() => page(driver, "return !!document.querySelector('input[aria-label=\"Invite link\"]')?.value;"), { timeout: SLOW, what: "the sheet's links" });
  await driver.click(altoBox, 'xpath');
  await waitFor(() => page(driver, 'return document.evaluate(args[0], document, null, 9, null).singleNodeValue?.checked === true;', altoBox), {
    what: '#alto-parts chosen for the guest link',
  });
  // The button waits for the sheet's links to load.
  await waitFor(() => page(driver, "return [...document.querySelectorAll('.space-sheet button')].some((b) => b.textContent === 'Make guest link' && !b.disabled);"), {
    what: 'the guest link button',
  });
  await driver.click(button('Make guest link'), 'xpath');
  const guestLink = await waitFor(() => page(driver, "return document.querySelector('input[aria-label=\"Guest link\"]')?.value || null;"), { what: 'the guest link' });
  assert.equal(await driver.text('.guest-link .field-hint'), '#alto-parts');
  await driver.click(button('Done'), 'xpath');
  assert.equal((await demoC.run('join', guestLink)).trim(), spaceId);
  await page(driver, 'location.hash = args[0];', `#/spaces/${spaceId}/members`);
  await waitFor(shows(driver, '.members .field-hint', '3 members'), { timeout: SLOW, what: 'three members' });
  // The owner manages the member and the guest; a guest keeps the guest role.
  assert.deepEqual(await page(driver, "return [...document.querySelectorAll('.member-role')].map((r) => r.textContent);"), ['Owner', 'Guest']);
  assert.equal(await page(driver, "return document.querySelectorAll('.member-row select').length;"), 1);
  assert.equal(await page(driver, "return document.querySelectorAll('.member-row button').length;"), 2);
  await captureWindow(driver, 'space-members');

  await driver.click(channelRow('alto-parts'), 'xpath');
  await waitFor(shows(driver, '.channel-header h1', '#alto-parts'), { what: 'the channel opened from the list' });
  await captureWindow(driver, 'space-channel');

  // One pane: the channel stands alone with its way back to the space's channels.
  await driver.setWindowSize(800, 700);
  await waitFor(async () => (await page(driver, "return document.querySelector('.frame')?.dataset.layout;")) === 'narrow', { what: 'the narrow layout' });
  assert.equal(await driver.text('.narrow-screen .channel-header h1'), '#alto-parts');
  await driver.click('a.back-link');
  await waitFor(async () => (await route(driver)) === `/spaces/${spaceId}`, { what: "the space's own screen" });
  await waitFor(shows(driver, '.channel-row-title', 'general'), { what: 'the channel list alone' });
  await captureWindow(driver, 'space-narrow');
  await driver.setWindowSize(1200, 800);
  await page(driver, 'location.hash = args[0];', `#/spaces/${spaceId}/manage`);
  await waitFor(shows(driver, 'h1', 'Space settings'), { what: 'the space settings' });
  await captureWindow(driver, 'space-settings');
  await page(driver, "location.hash = '#/you';");
  await waitFor(() => page(driver, "return !!document.querySelector('input[name=theme][value=dark]');"), { what: 'the theme choice' });
  await driver.click('input[name=theme][value=dark]');
  await waitFor(async () => (await page(driver, 'return document.documentElement.dataset.theme;')) === 'dark', { what: 'the dark theme' });
  await page(driver, 'location.hash = args[0];', `#/spaces/${spaceId}`);
  // The space opens on the channel shown last.
  await waitFor(async () => (await route(driver)) === `/spaces/${spaceId}/${channelId}`, { what: 'the last channel shown' });
  await waitFor(shows(driver, '.channel-header h1', '#alto-parts'), { what: 'the channel in the dark theme' });
  await captureWindow(driver, 'space-channel');
  await driver.click(button('Invite people'), 'xpath');
  await waitFor(() => page(driver, "return !!document.querySelector('.space-sheet .link-text')?.value;"), { what: 'the invite link' });
  await captureWindow(driver, 'space-invite');
  await driver.click(button('Done'), 'xpath');
  await page(driver, 'location.hash = args[0];', `#/spaces/${spaceId}/manage`);
  await waitFor(shows(driver, 'h1', 'Space settings'), { what: 'the space settings' });
  await captureWindow(driver, 'space-settings');
}

// Demo A signed in in the window, and velna-cli users for `emails`; `body` gets the driver, the
// service and the users. A failed step reports what the window showed.
async function inWindow(emails, body) {
  const service = await startService();
  const home = makeHome();
  const env = { ...home.env, VELNA_DEV_SERVER: service.origin };
  const users = [];
  try {
    await withDriver({ env }, async (driver) => {
      const [, ...clis] = await Promise.all([signIn(driver, 'demo-a@velna.test'), ...emails.map((email) => cliUser(service.origin, email))]);
      users.push(...clis);
      await waitFor(async () => (await route(driver)).startsWith('/chats'), { timeout: SLOW, what: 'the chats after signing in' });
      try {
        await body(driver, service, clis);
      } catch (error) {
        const shown = await page(driver, "return location.hash + '\\n' + document.body.innerText;").catch(() => '');
        error.message += `\n--- the window showed:\n${shown}`;
        throw error;
      }
    });
  } finally {
    for (const user of users) user.remove();
    await removeHome(home);
    await service.stop();
  }
}

test('a person makes a space and a channel, invites Demo B by link and reads Demo B in #general', () =>
  inWindow(['demo-b@velna.test', 'demo-c@velna.test'], (driver, service, [demoB, demoC]) => walkThrough(driver, service, demoB, demoC)));

test('an admin shares a channel into another space of theirs and stops sharing it', () =>
  inWindow([], async (driver) => {
    const choir = await makeSpace(driver, SPACE);
    const altos = await makeChannel(driver, 'Alto Parts', '#alto-parts');
    await driver.click(button('Channel settings'), 'xpath');
    await driver.click(button('Make a share link'), 'xpath');
    const link = await waitFor(() => page(driver, "return document.querySelector('input[aria-label=\"Share link\"]')?.value || null;"), { timeout: SLOW, what: 'the share link' });
    await driver.click(button('Done'), 'xpath');

    const club = await makeSpace(driver, 'Town Club');
    await page(driver, 'location.hash = args[0];', `#${new URL(link).pathname}`);
    await waitFor(shows(driver, '.card .field-hint', `Shared by ${SPACE}`), { timeout: SLOW, what: "the shared channel's preview" });
    await driver.click("//select[@id='share-space']/option[text()='Town Club']", 'xpath');
    await captureWindow(driver, 'space-share');
    await driver.click(button('Add channel'), 'xpath');
    await waitFor(async () => (await route(driver)) === `/spaces/${club.spaceId}/${altos}`, { timeout: SLOW, what: 'the channel in Town Club' });
    await waitFor(shows(driver, '.channel-row-line', `Shared from ${SPACE}`), { timeout: SLOW, what: 'the sharing line away from home' });
    assert.deepEqual(await page(driver, "return [...document.querySelectorAll('.section-toggle')].map((t) => t.textContent);"), ['Channels', 'Shared with this space']);

    await page(driver, 'location.hash = args[0];', `#/spaces/${choir.spaceId}/${altos}`);
    await waitFor(shows(driver, '.channel-row-line', 'Shared with Town Club'), { timeout: SLOW, what: 'the sharing line at home' });
    await driver.click(button('Channel settings'), 'xpath');
    await driver.click(button('Stop sharing'), 'xpath');
    await waitFor(async () => !(await page(driver, "return !!document.querySelector('.channel-row-line');")), { timeout: SLOW, what: 'the sharing line to go' });
    await driver.click(button('Done'), 'xpath');
  }));
