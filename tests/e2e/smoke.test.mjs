// The real program under WebDriver: the interface loads from the compiled
// assets and the page can reach the host through the bridge.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Driver, makeHome, waitFor } from './driver.mjs';

test('the window shows the interface and answers a host command', async () => {
  const home = makeHome();
  const driver = await Driver.start({ env: home.env });
  try {
    await waitFor(async () => (await driver.title()) === 'Velna', { what: 'the page title' });
    // The shell has drawn its first screen: waiting for the session, signing
    // in, or (no service runs beside this test) the start failure.
    await waitFor(
      async () => ['Opening Velna', 'Sign in to Velna', 'Velna could not start'].includes(
        (await driver.run("return document.querySelector('#root h1')?.textContent;")).value,
      ),
      { what: 'the shell to draw' },
    );
    const png = await driver.screenshot();
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    // The display shows the window drawn in more than one colour over the
    // black root window. The compositor may lag the DOM by a frame or two.
    let shot;
    await waitFor(
      () => {
        shot = Driver.imageStats(Driver.captureDisplay('smoke.png'));
        return shot.colours > 10 && shot.mean > 0.3;
      },
      { timeout: 10000, interval: 250, what: 'the window to be drawn' },
    ).catch(() => {});
    assert.ok(shot.colours > 10, `only ${shot.colours} colours on screen`);
    assert.ok(shot.mean > 0.3, `screen too dark: ${shot.mean}`);

    const answer = await driver.invoke('connect_sources');
    assert.equal(answer.ok, true, answer.error);
    assert.equal(answer.value[0], "'self'");
  } finally {
    await driver.stop();
    home.remove();
  }
});
