// Captures the sign-in screen of the real program in the light and the dark
// theme into docs/screenshots/. Run by hand after changing how it looks:
//   scripts/with-session node tests/e2e/sign-in-screenshots.mjs
// Until the core answers the session slice, the page is given a signed-out
// session through its own bridge calls.
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { Driver, makeHome, root, waitFor } from './driver.mjs';

const SIGNED_OUT = {
  state: 'signed-out',
  user: null,
  error: null,
  firstRun: false,
  serverOrigin: 'https://velna.example',
  defaultServerOrigin: 'https://velna.example',
  phoneSignIn: true,
};

// Answers the page's next session watch with SIGNED_OUT; other calls go to the host.
const STAND_IN = `
  const session = args[0];
  const real = window.fetch.bind(window);
  const watched = new Set();
  const json = (value, headers = {}) =>
    new Response(JSON.stringify(value), { headers: { 'Content-Type': 'application/json', ...headers } });
  window.fetch = async (url, init) => {
    const command = String(url).replace('ipc://localhost/', '');
    const body = init && typeof init.body === 'string' ? JSON.parse(init.body) : {};
    if (command === 'core_watch' && body.slice === 'session') {
      watched.add(body.channel);
      return json(null);
    }
    if (command === '__channel_next' && watched.has(body.id)) {
      watched.delete(body.id);
      return json(session, { 'x-velna-channel': 'json' });
    }
    return real(url, init);
  };
`;

const heading = async (driver) => (await driver.run("return document.querySelector('#root h1')?.textContent;")).value;

const home = makeHome();
const driver = await Driver.start({ env: home.env });
try {
  await waitFor(async () => ['Opening Velna', 'Sign in to Velna'].includes(await heading(driver)), { what: 'the shell' });
  await driver.run(STAND_IN, SIGNED_OUT);
  await waitFor(async () => (await heading(driver)) === 'Sign in to Velna', { timeout: 30000, what: 'the sign-in screen' });
  mkdirSync(join(root, 'docs/screenshots'), { recursive: true });
  // Dark first: the light frame that follows it is then surely the sign-in screen.
  for (const theme of ['dark', 'light']) {
    await driver.run(
      `const colour = args[0] === 'dark' ? '#121419' : '#F8F7F3';
       const html = document.documentElement;
       html.dataset.theme = args[0];
       html.style.colorScheme = args[0];
       html.style.backgroundColor = colour;
       await window.__velnaBridge.invoke('__window_set_background', { colour });`,
      theme,
    );
    // The display shows the new frame a moment after the DOM has it: wait until
    // the window is drawn in that theme.
    let shot;
    await waitFor(
      () => {
        shot = Driver.captureDisplay(`sign-in-${theme}.png`);
        const { mean, colours } = Driver.imageStats(shot);
        return colours > 10 && (theme === 'light' ? mean > 0.5 : mean < 0.3);
      },
      { timeout: 20000, interval: 250, what: `the ${theme} sign-in screen on the display` },
    );
    copyFileSync(shot, join(root, `docs/screenshots/sign-in-${theme}.png`));
  }
} finally {
  await driver.stop();
  home.remove();
}
