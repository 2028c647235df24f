// A thread in the real program: Demo B writes a message and answers it in a
// thread from velna-cli; in the window the message's "1 reply" opens the
// thread beside the chat, and a reply written there reaches Demo B in that
// thread, not in the chat itself. Narrowed, the window shows the thread as a
// page of its own, with its way back to the chat.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openChat } from './chat-steps.mjs';
import { withDemoPair } from './demo-window.mjs';
import { Driver, waitFor } from './driver.mjs';

const ROOT = 'Where shall we climb on Saturday?';
const FIRST = 'The north face, if it is dry';
const MINE = 'Count me in from the thread';
const SLOW = 60000;

// The seq `open` or `thread` prints on the line ending with `text`.
const seqOf = (output, text) => output.split('\n').find((line) => line.endsWith(`\t${text}`))?.split('\t')[0] ?? null;
const linesWith = (output, text) => output.split('\n').filter((line) => line.endsWith(`\t${text}`)).length;

// The texts of the bubbles inside `scope` (a selector), in order.
const bubbleTexts = async (driver, scope) =>
  (await driver.run("return [...document.querySelectorAll(args[0] + ' .bubble .rich-text')].map((t) => t.textContent);", scope)).value;

test('a reply written in the thread beside the chat reaches the thread', async () => {
  await withDemoPair(async (driver, demoB) => {
    const chatId = await openChat(driver, 'Demo B');

    assert.equal(await demoB.run('send', chatId, ROOT), 'sent\n');
    const opened = await demoB.run('open', chatId);
    const rootSeq = seqOf(opened, ROOT);
    assert.ok(rootSeq, opened);
    assert.equal(await demoB.run('reply', chatId, rootSeq, FIRST), 'sent\n');

    // The message shows its one reply; the reply itself stays out of the chat.
    await waitFor(async () => (await driver.text('.thread-summary'))?.startsWith('1 reply') ?? false, {
      timeout: SLOW,
      what: 'the "1 reply" button',
    });
    assert.ok(!(await bubbleTexts(driver, '.pane.main')).includes(FIRST));
    await driver.click('.thread-summary');

    const pane = 'section.thread-pane';
    await waitFor(async () => {
      const texts = await bubbleTexts(driver, pane);
      return texts[0] === ROOT && texts.includes(FIRST);
    }, { timeout: SLOW, what: 'the root and its reply in the thread pane' });
    const path = (await driver.run('return location.hash;')).value;
    assert.match(path, new RegExp(`^#/chats/${encodeURIComponent(chatId)}\\?thread=`));

    const editor = `${pane} .composer-editor`;
    await waitFor(() => driver.text(editor).then((text) => text !== null), { timeout: SLOW, what: "the thread's composer" });
    await driver.click(editor);
    await driver.type(editor, MINE);
    await driver.press(Driver.KEYS.enter);
    await waitFor(async () => (await bubbleTexts(driver, pane)).includes(MINE), { timeout: SLOW, what: 'the reply in the thread pane' });
    await waitFor(async () => (await driver.text('.thread-summary'))?.startsWith('2 replies') ?? false, {
      timeout: SLOW,
      what: 'the "2 replies" button',
    });

    // Narrowed, the thread stands alone with its way back to the chat.
    await driver.setWindowSize(800, 700);
    await waitFor(async () => (await driver.run("return document.querySelector('.frame')?.dataset.layout;")).value === 'narrow', {
      what: 'the narrow layout',
    });
    await waitFor(async () => (await bubbleTexts(driver, pane)).includes(MINE), { timeout: SLOW, what: 'the thread as a page' });
    assert.equal(await driver.text('a.back-link'), 'Chat');
    await driver.click('a.back-link');
    await waitFor(async () => (await driver.text('.thread-summary'))?.startsWith('2 replies') ?? false, {
      timeout: SLOW,
      what: 'the chat again, with its "2 replies"',
    });
    assert.equal(await driver.run(`return !!document.querySelector(args[0]);`, pane).then((r) => r.value), false);

    const thread = await waitFor(async () => {
      const shown = await demoB.run('thread', chatId, rootSeq);
      return linesWith(shown, MINE) === 1 ? shown : null;
    }, { timeout: SLOW, what: "the window's reply in Demo B's thread" });
    assert.equal(linesWith(thread, FIRST), 1, thread);
    const chat = await demoB.run('open', chatId);
    assert.equal(linesWith(chat, MINE), 0, chat);
  });
});
