// Attachments in the real program, as a person sends and receives them:
// a photo picked with the attach button goes through the tray with a
// caption and reaches Demo B decrypted and without where it was taken, a
// HEIC photo as it is but for its location; a
// file Demo B sends back shows as a file tile with its name and size, and
// the photo opens at full size.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { openChat, signIn } from './chat-steps.mjs';
import { chooseFile, removeHome, windowIds } from './desktop.mjs';
import { makeHome, waitFor, withDriver } from './driver.mjs';
import { cliUser, startService } from './service.mjs';

const SLOW = 60000;
const CAPTION = 'At the beach';

const hasLocation = (file) => {
  try {
    execFileSync('exiftool', ['-q', '-if', '$GPSLatitude', file], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};

test('a photo picked in the window reaches Demo B without its location; Demo B\'s file shows with its size', async () => {
  const service = await startService();
  const home = makeHome();
  const env = { ...home.env, VELNA_DEV_SERVER: service.origin };
  const photo = join(home.home, 'beach.jpg');
  execFileSync('convert', ['-size', '900x600', 'plasma:fractal', photo]);
  execFileSync('exiftool', ['-q', '-overwrite_original', '-GPSLatitude=48.85', '-GPSLatitudeRef=N', '-GPSLongitude=2.35', '-GPSLongitudeRef=E', photo]);
  assert.ok(hasLocation(photo), 'the picked photo says where it was taken');
  let demoB;
  try {
    await withDriver({ env }, async (driver) => {
      const [cli] = await Promise.all([cliUser(service.origin, 'demo-b@velna.test'), signIn(driver, 'demo-a@velna.test')]);
      demoB = cli;
      const chatId = await openChat(driver, 'Demo B');

      // The attach button's chooser is the desktop's; WebDriver hands the
      // input its file the way the chooser would.
      await driver.type('input[type=file]', photo);
      await waitFor(async () => (await driver.run("return !!document.querySelector('.tray-entry.tray-ready');")).value, {
        timeout: SLOW,
        what: 'the photo to be ready in the tray',
      });
      assert.ok((await driver.run("return document.querySelector('.tray-preview')?.getAttribute('src') ?? '';")).value.startsWith('data:image/'));
      await driver.type('.tray-caption', CAPTION);
      await driver.click('.tray-send');

      // Sent: the tile is the message's own, no longer a local one.
      await waitFor(
        async () =>
          (
            await driver.run(
              "return [...document.querySelectorAll('.bubble.own')].some((b) => b.textContent.includes(args[0]) && b.querySelector('.tile-photo') && !b.querySelector('.upload'));",
              CAPTION,
            )
          ).value,
        { timeout: SLOW, what: 'the photo to show as sent' },
      );

      const opened = await demoB.run('open', chatId);
      const line = opened.split('\n').find((text) => text.includes(CAPTION));
      assert.ok(line, opened);
      const received = join(home.home, 'received.jpg');
      await demoB.run('download', chatId, line.split('\t')[0], received);
      assert.equal(hasLocation(received), false, 'the photo Demo B received still says where it was taken');

      const notes = join(home.home, 'notes.txt');
      writeFileSync(notes, 'shopping list\n'.repeat(3000));
      assert.equal(await demoB.run('send-file', chatId, notes), 'sent\n');
      await waitFor(
        async () => (await driver.run("return [...document.querySelectorAll('.bubble.other .tile-file')].map((t) => t.textContent).join('|');")).value.includes('notes.txt'),
        { timeout: SLOW, what: "Demo B's file in the window" },
      );
      const tile = (await driver.run("return [...document.querySelectorAll('.bubble.other .tile-file')].map((t) => t.textContent).join('|');")).value;
      assert.match(tile, /41(\.\d)? KB/);

      // The photo opens at full size in the viewer, from the program's media
      // address, and Escape closes it.
      await driver.click('.bubble.own .tile-photo');
      await waitFor(
        async () =>
          (await driver.run("const img = document.querySelector('.viewer-photo'); return !!img && img.src.startsWith('velna-media:') && img.naturalWidth === 900;")).value,
        { timeout: SLOW, what: 'the full photo in the viewer' },
      );
      assert.equal(await driver.text('.viewer-caption'), CAPTION);

      // Saved through the desktop's dialog: the bytes Demo B received.
      const saved = join(home.home, 'saved-beach.jpg');
      const shown = windowIds();
      await driver.click("//div[contains(@class, 'viewer')]//button[text()='Save photo']", 'xpath');
      await chooseFile(shown, saved);
      await waitFor(() => {
        try {
          return statSync(saved).size === statSync(received).size;
        } catch {
          return false;
        }
      }, { timeout: SLOW, what: 'the saved photo' });
      assert.ok(readFileSync(saved).equals(readFileSync(received)), 'the saved photo differs from what Demo B received');
      assert.equal(hasLocation(saved), false);
      await driver.press('\uE00C');
      await waitFor(async () => !(await driver.run("return !!document.querySelector('.viewer');")).value, { what: 'the viewer to close' });

      // A HEIC photo goes as it is, without its location, and shows by the
      // thumbnail made for it.
      const heic = join(home.home, 'garden.heic');
      execFileSync('vips', ['copy', photo, `${heic}[Q=50]`]);
      execFileSync('exiftool', ['-q', '-overwrite_original', '-GPSLatitude=51.5', '-GPSLatitudeRef=N', '-GPSLongitude=0.12', '-GPSLongitudeRef=W', heic]);
      assert.ok(hasLocation(heic), 'the HEIC photo says where it was taken');
      await driver.type('input[type=file]', heic);
      await waitFor(async () => (await driver.run("return !!document.querySelector('.tray-entry.tray-ready');")).value, {
        timeout: SLOW,
        what: 'the HEIC photo to be ready in the tray',
      });
      await driver.type('.tray-caption', 'Garden in HEIC');
      await driver.click('.tray-send');
      await waitFor(
        async () =>
          (
            await driver.run(
              "const b = [...document.querySelectorAll('.bubble.own')].find((e) => e.textContent.includes('Garden in HEIC')); return !!b && !b.querySelector('.upload') && [...b.querySelectorAll('.tile img')].some((i) => i.src.startsWith('data:image/') && i.naturalWidth > 0);",
            )
          ).value,
        { timeout: SLOW, what: 'the HEIC photo to show as sent with its thumbnail' },
      );
      const withHeic = await demoB.run('open', chatId);
      const heicLine = withHeic.split('\n').find((text) => text.includes('Garden in HEIC'));
      assert.ok(heicLine, withHeic);
      const receivedHeic = join(home.home, 'received.heic');
      await demoB.run('download', chatId, heicLine.split('\t')[0], receivedHeic);
      assert.match(readFileSync(receivedHeic).subarray(4, 12).toString('latin1'), /^ftyp(heic|mif1|heix)/);
      assert.equal(hasLocation(receivedHeic), false, 'the HEIC photo Demo B received still says where it was taken');
      // The web view cannot draw HEIC: the viewer gets a JPEG of the same picture.
      await driver.run("[...document.querySelectorAll('.bubble.own')].find((b) => b.textContent.includes('Garden in HEIC')).querySelector('.tile-photo').click();");
      await waitFor(
        async () =>
          (await driver.run("const img = document.querySelector('.viewer-photo'); return !!img && img.src.startsWith('velna-media:') && img.naturalWidth === 900;")).value,
        { timeout: SLOW, what: 'the HEIC photo in the viewer' },
      );
      await driver.press('\uE00C');
      await waitFor(async () => !(await driver.run("return !!document.querySelector('.viewer');")).value, { what: 'the viewer to close' });

      // A video of several MiB, sealed in chunks, plays and seeks through the
      // program's media stream.
      const clip = join(home.home, 'clip.webm');
      execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=duration=5:size=640x360:rate=25,noise=alls=60:allf=t',
        '-c:v', 'libvpx', '-b:v', '8M', '-deadline', 'realtime', '-cpu-used', '8', clip]);
      assert.ok(statSync(clip).size > 3 * 1048576, 'the clip is smaller than several MiB');
      await driver.type('input[type=file]', clip);
      await waitFor(async () => (await driver.run("return !!document.querySelector('.tray-entry.tray-ready');")).value, {
        timeout: SLOW,
        what: 'the video to be ready in the tray',
      });
      await driver.click('.tray-send');
      await waitFor(
        async () =>
          (
            await driver.run(
              "return [...document.querySelectorAll('.bubble.own')].some((b) => b.querySelector('.tile-video') && !b.dataset.messageId.startsWith('local:'));",
            )
          ).value,
        { timeout: 2 * SLOW, what: 'the video to show as sent' },
      );
      await driver.click('.bubble.own .tile-video');
      await waitFor(async () => (await driver.run("return document.querySelector('.viewer-video')?.src ?? '';")).value.startsWith('velna-media:'), {
        timeout: SLOW,
        what: 'the video in the viewer',
      }).catch(async (failure) => {
        const shown = (await driver.run("return document.querySelector('.viewer')?.innerText ?? 'no viewer';")).value;
        throw new Error(`${failure.message}; the viewer shows: ${shown}`);
      });
      const played = (
        await driver.run(`
          const video = document.querySelector('.viewer-video');
          const next = (name) => new Promise((done) => video.addEventListener(name, done, { once: true }));
          if (video.readyState < 2) await next('loadeddata');
          video.pause();
          const seeked = next('seeked');
          video.currentTime = video.duration / 2;
          await seeked;
          return { duration: video.duration, time: video.currentTime, error: video.error?.code ?? null };`)
      ).value;
      assert.equal(played.error, null);
      assert.ok(Math.abs(played.duration - 5) < 0.2, `duration ${played.duration}`);
      assert.ok(Math.abs(played.time - played.duration / 2) < 0.2, `seeked to ${played.time}`);
    });
  } finally {
    demoB?.remove();
    await service.stop();
    await removeHome(home);
  }
});
