// The setting most window tests share: a local service, Demo A signed in in
// the window and Demo B on velna-cli; and the window cut from the display.
import { execFileSync } from 'node:child_process';

import { signIn } from './chat-steps.mjs';
import { removeHome } from './desktop.mjs';
import { Driver, makeHome, waitFor, withDriver } from './driver.mjs';
import { cliUser, startService } from './service.mjs';

/** Runs `body(driver, demoB)` with Demo A signing in in the window (not waited for) and Demo B signed in on velna-cli. */
export async function withDemoPair(body) {
  const service = await startService();
  const home = makeHome();
  const env = { ...home.env, VELNA_DEV_SERVER: service.origin };
  let demoB;
  try {
    await withDriver({ env }, async (driver) => {
      const [cli] = await Promise.all([cliUser(service.origin, 'demo-b@velna.test'), signIn(driver, 'demo-a@velna.test')]);
      demoB = cli;
      await body(driver, demoB);
    });
  } finally {
    demoB?.remove();
    await removeHome(home);
    await service.stop();
  }
}

/** The window cut from the display into build/test-artifacts as `<name>-<theme>.png`, once two captures agree. */
export async function captureWindow(driver, name) {
  const shade = (await driver.run('return document.documentElement.dataset.theme;')).value;
  const { x, y, width, height } = await driver.command('GET', '/window/rect');
  let previous = null;
  await waitFor(
    () => {
      const shot = Driver.captureDisplay(`${name}-${shade}.png`);
      execFileSync('convert', [shot, '-crop', `${width}x${height}+${x}+${y}`, '+repage', shot]);
      const signature = execFileSync('identify', ['-format', '%#', shot]).toString();
      const settled = signature === previous;
      previous = signature;
      return settled;
    },
    { timeout: 20000, interval: 300, what: `${name} on the display` },
  );
}
