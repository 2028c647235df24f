// A voice message recorded in the window, as a person records one: Demo A
// presses the microphone, speaks for about two seconds (into WebKit's
// stand-in microphone, which the automation build switches on) and sends
// it. Demo B receives a voice message of that length; Demo A's window shows
// the voice player with the recording's length and its 40 bars. A video
// message (a video descriptor marked `note`) shows as a round tile.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';

import { openChat, signIn } from './chat-steps.mjs';
import { removeHome } from './desktop.mjs';
import { makeHome, sleep, waitFor, withDriver } from './driver.mjs';
import { cliUser, startService } from './service.mjs';
import { sendVideoNote } from './video-note.mjs';

const SLOW = 60000;

// The length of an audio file by its last packet: recordings made on the
// fly carry no duration in their header.
function playedSeconds(file) {
  const times = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'a:0', '-show_entries', 'packet=pts_time,duration_time', '-of', 'csv=p=0', file])
    .toString()
    .trim()
    .split('\n')
    .map((line) => line.split(',').map(Number))
    .filter(([at]) => Number.isFinite(at));
  return Math.max(...times.map(([at, length]) => at + (Number.isFinite(length) ? length : 0)));
}

test('a voice message recorded in the window reaches Demo B with its length; the window shows its player; a video message is round', async () => {
  const service = await startService();
  const home = makeHome();
  const env = { ...home.env, VELNA_DEV_SERVER: service.origin };
  let demoB;
  try {
    await withDriver({ env }, async (driver) => {
      const page = (script, ...args) => driver.run(script, ...args).then((answer) => answer.value);
      [demoB] = await Promise.all([cliUser(service.origin, 'demo-b@velna.test'), signIn(driver, 'demo-a@velna.test')]);
      const chatId = await openChat(driver, 'Demo B');

      await driver.click('[aria-label="Record a voice message"]');
      await waitFor(() => page("return !!document.querySelector('.voice-recording');"), { timeout: SLOW, what: 'the recording to start' });
      assert.equal(await page("return document.querySelector('.voice-record-note')?.textContent ?? '';"), '');
      await sleep(2200);
      assert.match(await driver.text('.voice-record-time'), /^0:0[2-3]$/);
      await driver.click('[aria-label="Send voice message"]');

      // Sent: the player of the confirmed message, no longer an upload.
      const player = "const own = [...document.querySelectorAll('.bubble.own')].filter((b) => b.querySelector('.voice') && !b.querySelector('.upload')).at(-1);";
      await waitFor(() => page(`${player} return !!own;`), { timeout: SLOW, what: 'the voice message to show as sent' });
      assert.equal(await page("return !!document.querySelector('.voice-recording');"), false);
      const shown = await page(`${player} return { time: own.querySelector('.voice-time').textContent, bars: [...own.querySelectorAll('.voice-bars span')].map((b) => parseFloat(b.style.height)) };`);
      assert.match(shown.time, /^0:0[23]$/);
      assert.equal(shown.bars.length, 40);
      assert.equal(Math.max(...shown.bars), 100, 'the loudest bar is full height');
      assert.ok(shown.bars.every((bar) => bar >= 4 && bar <= 100), `bars out of range: ${shown.bars}`);
      assert.ok(new Set(shown.bars).size > 1, 'the stand-in microphone beeps, so the bars differ');

      const opened = await demoB.run('open', chatId);
      // "[voice] Voice message.m4a (20418 bytes, 2.0 s)": the kind and the length the descriptor carries.
      const line = opened.split('\n').find((text) => text.includes('[voice] Voice message.'));
      assert.ok(line, opened);
      const described = Number(/, ([\d.]+) s\)$/.exec(line)?.[1]);
      assert.ok(described >= 1.5 && described <= 3.5, line);
      const received = join(home.home, 'received-voice');
      await demoB.run('download', chatId, line.split('\t')[0], received);
      const codec = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'a:0', '-show_entries', 'stream=codec_name', '-of', 'csv=p=0', received]).toString().trim();
      // Opus in WebM where the engine records that; WebKitGTK records AAC in MP4.
      assert.ok(['opus', 'aac'].includes(codec), `the recording is ${codec}`);
      const seconds = playedSeconds(received);
      assert.ok(seconds > 1.5 && seconds < 3.5, `the recording Demo B received lasts ${seconds} s`);

      await sendVideoNote(driver, chatId, home.home);
      await waitFor(() => page("return !!document.querySelector('.bubble.own .tile-note');"), { timeout: SLOW, what: 'the video message' });
      const note = await page(
        "const tile = document.querySelector('.bubble.own .tile-note'); const style = getComputedStyle(tile); const box = tile.getBoundingClientRect(); return { label: tile.getAttribute('aria-label'), radius: style.borderTopLeftRadius, width: box.width, height: box.height, state: tile.className, poster: tile.querySelector('.note-poster')?.naturalWidth ?? 0 };",
      );
      assert.deepEqual(note, { label: 'Play video message, 0:07', radius: '50%', width: 240, height: 240, state: 'tile-note note-idle', poster: 160 });
    });
  } finally {
    demoB?.remove();
    await service.stop();
    await removeHome(home);
  }
});
