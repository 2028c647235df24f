// Captures the main screens of the real program, with real data from the
// local service, in the light and the dark theme into docs/screenshots/.
// Run by hand after changing how the interface looks:
//   scripts/with-session node tests/e2e/screenshots.mjs
// The pictures come from the X display, cut to the window, as a person sees it.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { FORMATTED, heading, openChat, ownBubbleStatus, signIn, writeFormatted } from './chat-steps.mjs';
import { closeViewer, DOCX_SHOWN, fixture, openFile, PDF_PAGE_DRAWN } from './document-steps.mjs';
import { Driver, makeHome, root, waitFor } from './driver.mjs';
import { cliUser, startService } from './service.mjs';
import { sendVideoNote } from './video-note.mjs';

const WIDE = { width: 1200, height: 800 };
const NARROW = { width: 420, height: 800 };
const SLOW = 60000;
const folder = join(root, 'docs/screenshots');

const service = await startService();
const home = makeHome();
const demoB = await cliUser(service.origin, 'demo-b@velna.test');
const driver = await Driver.start({ env: { ...home.env, VELNA_DEV_SERVER: service.origin } });

const page = (script, ...args) => driver.run(script, ...args).then((answer) => answer.value);
const go = (path) => page('location.hash = args[0];', `#${path}`);
const theme = () => page('return document.documentElement.dataset.theme;');

async function resize({ width, height }) {
  await driver.setWindowSize(width, height);
  await waitFor(async () => (await page('return window.innerWidth;')) === width, { what: `a window ${width} px wide` });
}

// The window as drawn on the display. The display shows a new frame a moment
// after the page has it: the capture is repeated until the window differs
// from the last screen taken, stays the same between two captures, and its
// brightness matches the theme.
let lastScreen = null;
// Screens marked `anyShade` (the viewer: its own backdrop and the photo) look alike in both themes.
async function capture(name, { anyShade = false } = {}) {
  const shade = await theme();
  const { x, y, width, height } = await driver.command('GET', '/window/rect');
  const file = join(folder, `${name}-${shade}.png`);
  let previous = null;
  await waitFor(
    () => {
      const shot = Driver.captureDisplay(`${name}-${shade}.png`);
      execFileSync('convert', [shot, '-crop', `${width}x${height}+${x}+${y}`, '+repage', file]);
      const signature = execFileSync('identify', ['-format', '%#', file]).toString();
      const settled = signature === previous && signature !== lastScreen;
      previous = signature;
      const { mean, colours } = Driver.imageStats(file);
      if (anyShade) return settled && colours > 10;
      return settled && colours > 10 && (shade === 'light' ? mean > 0.5 : mean < 0.3);
    },
    { timeout: 20000, interval: 300, what: `${name} in the ${shade} theme on the display` },
  );
  lastScreen = previous;
  console.log(file);
}

const shows = (css, text) => () => page('return [...document.querySelectorAll(args[0])].some((e) => e.textContent === args[1]);', css, text);

// Signed out: the sign-in screen and an address with no page.
async function signedOutScreens() {
  await go('/sign-in');
  await waitFor(async () => (await heading(driver)) === 'Sign in to Velna', { timeout: SLOW, what: 'the sign-in screen' });
  await capture('sign-in');
  await go('/no-such-page');
  await waitFor(shows('h1', 'Page not found'), { what: '"Page not found"' });
  await capture('not-found');
}

// Attachments: a photo in the tray with its caption, the conversation with
// the sent photo and Demo B's file, and the photo in the viewer.
async function mediaScreens(chatId, photo) {
  await resize(WIDE);
  await go(`/chats/${encodeURIComponent(chatId)}`);
  await driver.type('input[type=file]', photo);
  await waitFor(() => page("return !!document.querySelector('.tray-entry.tray-ready');"), { timeout: SLOW, what: 'the photo in the tray' });
  await driver.type('.tray-caption', 'The view from the office');
  // A blinking caret never lets two captures agree.
  await page('document.activeElement?.blur();');
  await capture('attach-tray');
  await driver.click('.tray-send');
  await waitFor(() => page("return !document.querySelector('.tray-entry, .bubble .upload');"), { timeout: SLOW, what: 'the photo to be sent' });
  await capture('media-chat');
  await driver.click('.bubble.own .tile-photo');
  await waitFor(() => page("const img = document.querySelector('.viewer-photo'); return !!img && img.naturalWidth > 0;"), {
    timeout: SLOW,
    what: 'the photo in the viewer',
  });
  await capture('viewer', { anyShade: true });
  await driver.press('\uE00C');
  await waitFor(async () => !(await page("return !!document.querySelector('.viewer');")), { what: 'the viewer to close' });
}

// Voice and video messages: the composer while it records, and a round
// video message in the conversation.
async function voiceScreens(chatId) {
  await resize(WIDE);
  await go(`/chats/${encodeURIComponent(chatId)}`);
  await waitFor(() => page("return !!document.querySelector('.voice-record-start');"), { timeout: SLOW, what: 'the microphone button' });
  await driver.click('.voice-record-start');
  await waitFor(() => page("return !!document.querySelector('.voice-recording');"), { timeout: SLOW, what: 'the recording composer' });
  // A pulsing dot never lets two captures agree.
  await page("document.querySelector('.voice-record-dot').style.animation = 'none';");
  await capture('voice-recording');
  await driver.click('.voice-record-cancel');
  await page("document.querySelector('.bubble.own .tile-note').scrollIntoView({ block: 'center' });");
  await waitFor(() => page("return document.querySelector('.bubble.own .note-poster')?.naturalWidth > 0;"), { what: 'the video message' });
  await capture('video-note');
}

// Received documents in the viewer: a PDF's pages, slides and a Word file.
async function documentScreens(chatId) {
  await resize(WIDE);
  await go(`/chats/${encodeURIComponent(chatId)}`);
  await openFile(driver, 'two-pages.pdf', PDF_PAGE_DRAWN, "the PDF's first page");
  await capture('viewer-pdf', { anyShade: true });
  await closeViewer(driver);
  await openFile(driver, 'roadmap.pptx', "return !!document.querySelector('.viewer .doc-pptx');", 'the slides');
  await capture('viewer-pptx', { anyShade: true });
  await closeViewer(driver);
  await openFile(driver, 'plan.docx', DOCX_SHOWN, 'the Word file');
  await capture('viewer-docx', { anyShade: true });
  await closeViewer(driver);
}

// The theme chosen in the settings, as a person would.
const chooseTheme = async (shade) => {
  await resize(WIDE);
  await go('/you');
  await driver.click(`input[name=theme][value=${shade}]`);
  await waitFor(async () => (await theme()) === shade, { what: `the ${shade} theme` });
};

// Signed in: the open chat beside the list, the narrow chat, and the narrow list with the tab bar.
async function signedInScreens(chatId) {
  await resize(WIDE);
  await go(`/chats/${encodeURIComponent(chatId)}`);
  await waitFor(shows('.chip', '👍 1'), { timeout: SLOW, what: 'the chat with its reaction' });
  await capture('chat');
  await resize(NARROW);
  await waitFor(() => page("return !!document.querySelector('.back-link');"), { what: 'the narrow chat' });
  await capture('narrow-chat');
  await go('/chats');
  await waitFor(() => page("return !!document.querySelector('.tab-bar .tab');"), { what: 'the tab bar' });
  await capture('narrow');
}

try {
  mkdirSync(folder, { recursive: true });
  await resize(WIDE);
  await signedOutScreens();

  await go('/sign-in');
  await signIn(driver, 'demo-a@velna.test');
  const chats = await demoB.run('chats');
  const chatId = /^(\S+)\tdirect\t/m.exec(chats)[1];
  await demoB.run('send', chatId, 'Morning! Are the release notes ready?');
  await openChat(driver, 'Demo B');
  await waitFor(shows('.bubble.other .rich-text', 'Morning! Are the release notes ready?'), { timeout: SLOW, what: "Demo B's question" });
  await writeFormatted(driver);
  await waitFor(async () => /status-(sent|delivered|read)/.test((await ownBubbleStatus(driver, FORMATTED.text)) ?? ''), {
    timeout: SLOW,
    what: 'the answer to show as sent',
  });
  await demoB.run('send', chatId, 'Great, shipping them this afternoon.');
  await waitFor(shows('.bubble.other .rich-text', 'Great, shipping them this afternoon.'), { timeout: SLOW, what: "Demo B's reply" });
  const liked = await page("return [...document.querySelectorAll('.bubble.other')].pop().dataset.messageId;");
  const reacted = await driver.invoke('core_call', { op: 'react', args: { chatId, messageId: liked, key: '👍', remove: false } });
  if (!reacted.ok) throw new Error(`react: ${reacted.error}`);

  const photo = join(home.home, 'office.jpg');
  execFileSync('convert', ['-size', '1200x800', 'gradient:#1b2631-#5d6d7e', photo]);
  const notes = join(home.home, 'release-notes.txt');
  writeFileSync(notes, 'Release notes\n'.repeat(900));
  await demoB.run('send-file', chatId, notes);
  await waitFor(() => page("return !!document.querySelector('.bubble.other .tile-file');"), { timeout: SLOW, what: "Demo B's file" });
  await mediaScreens(chatId, photo);
  await signedInScreens(chatId);
  await chooseTheme('dark');
  await mediaScreens(chatId, photo);
  await signedInScreens(chatId);
  // After the conversation's screens, which do not show them.
  await demoB.run('send-file', chatId, fixture('plan.docx'));
  await demoB.run('send-file', chatId, fixture('roadmap.pptx'));
  await demoB.run('send-file', chatId, fixture('two-pages.pdf'));
  await documentScreens(chatId);
  await chooseTheme('light');
  await documentScreens(chatId);
  await chooseTheme('dark');
  // Last, so that the other screens do not show the video message.
  await sendVideoNote(driver, chatId, home.home);
  await voiceScreens(chatId);
  await chooseTheme('light');
  await voiceScreens(chatId);
  await chooseTheme('dark');

  // Sign-out reloads the interface, which may end the script's wait.
  await driver.invoke('core_call', { op: 'signOut', args: { keep: false } }).catch(() => {});
  await resize(WIDE);
  await signedOutScreens();
} finally {
  await driver.stop();
  demoB.remove();
  home.remove();
  await service.stop();
}
