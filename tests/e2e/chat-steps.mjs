// What a person does in the window, step by step: sign in on the sign-in
// screen, open a chat from the list, write a message. Each step waits for what
// the person would see before going on.
import { Driver, waitFor } from './driver.mjs';
import { DEMO_PASSWORD } from './service.mjs';

// The first program start builds the device's keys; under load that takes a while.
const SLOW = 60000;

export const heading = (driver) => driver.text('#root h1');

export async function signIn(driver, email) {
  await waitFor(async () => (await heading(driver)) === 'Sign in to Velna', { timeout: SLOW, what: 'the sign-in screen' });
  await driver.type('input[type=email]', email);
  await driver.type('input[type=password]', DEMO_PASSWORD);
  await driver.click('button[type=submit]');
}

// The row of the chat titled `title` in the chat list, once it is there.
export const chatRow = (title) => `//button[contains(@class, 'chat-row')][.//span[@class='chat-row-title' and text()='${title}']]`;

export async function openChat(driver, title) {
  await waitFor(async () => (await driver.run('return !!document.evaluate(args[0], document, null, 9, null).singleNodeValue;', chatRow(title))).value, {
    timeout: SLOW,
    what: `the chat with ${title} in the list`,
  });
  await driver.click(chatRow(title), 'xpath');
  await waitFor(() => driver.text('.composer-editor').then((text) => text !== null), { timeout: SLOW, what: 'the composer' });
  const path = await driver.run('return location.hash;');
  return decodeURIComponent(/^#\/chats\/([^/?]+)/.exec(path.value)[1]);
}

// "Hello <bold>bold</bold> and plain", bold by its key, sent with Enter.
export const FORMATTED = { bold: 'bold', text: 'Hello bold and plain' };

export async function writeFormatted(driver) {
  const { control, enter } = Driver.KEYS;
  const editor = '.composer-editor';
  await driver.click(editor);
  await driver.type(editor, 'Hello ');
  await driver.press(control, 'b');
  await driver.type(editor, FORMATTED.bold);
  await driver.press(control, 'b');
  await driver.type(editor, ' and plain');
  await driver.press(enter);
}

// The own bubble whose text is `text`: its status class, or null while it is not shown.
export async function ownBubbleStatus(driver, text) {
  const { value } = await driver.run(
    `const bubble = [...document.querySelectorAll('.bubble.own')].find((b) => b.querySelector('.rich-text')?.textContent === args[0]);
     return bubble ? bubble.querySelector('.status')?.className ?? '' : null;`,
    text,
  );
  return value;
}
