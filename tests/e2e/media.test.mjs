// Media streams in the real program: a <video> element playing a sealed
// video from a local object store through its "velna-media" address. The
// core opens streams; here a WebDriver script opens them the same way
// through the automation-only "__media_stream_open", since the page itself
// may not. Also the core's private folder for attachments being prepared.
//
// The fixture is 4 s of VP8 at 160x120, made with
//   gst-launch-1.0 videotestsrc num-buffers=100 pattern=ball ! \
//     video/x-raw,width=160,height=120,framerate=25/1 ! \
//     vp8enc keyframe-max-dist=25 target-bitrate=200000 deadline=1 ! webmmux ! filesink location=clip.webm
import assert from 'node:assert/strict';
import { createCipheriv, randomBytes } from 'node:crypto';
import {
  chmodSync, lstatSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';

import { chooseTrayEntry, removeHome } from './desktop.mjs';
import { instanceRunning, makeHome, waitFor, withDriver } from './driver.mjs';

const CHUNK_SIZE = 1024;

// The chunked attachment format, written independently of the program's
// own sealing so the two check each other.
function seal(plain, key, iv) {
  const count = Math.max(1, Math.ceil(plain.length / CHUNK_SIZE));
  const parts = [];
  for (let i = 0; i < count; i++) {
    const chunkIv = Buffer.from(iv);
    chunkIv.writeUInt32BE((chunkIv.readUInt32BE(8) ^ i) >>> 0, 8);
    const data = Buffer.alloc(19);
    data.write('velna.media.v2', 0, 'latin1');
    data.writeUInt32BE(i, 14);
    data[18] = i === count - 1 ? 1 : 0;
    const cipher = createCipheriv('aes-256-gcm', key, chunkIv);
    cipher.setAAD(data);
    parts.push(cipher.update(plain.subarray(i * CHUNK_SIZE, (i + 1) * CHUNK_SIZE)), cipher.final(), cipher.getAuthTag());
  }
  return Buffer.concat(parts);
}

// Object storage that answers ranged GETs of `objects` (by path) and
// remembers what was asked.
async function startStorage(objects) {
  const ranges = [];
  const server = createServer((request, response) => {
    const range = request.headers.range ?? '';
    ranges.push(range);
    const match = /^bytes=(\d+)-(\d+)$/.exec(range);
    const object = objects[request.url.split('?')[0]];
    if (!object || !match) {
      response.writeHead(match ? 404 : 400).end();
      return;
    }
    const first = Number(match[1]);
    const last = Math.min(Number(match[2]), object.length - 1);
    response.writeHead(206, {
      'Content-Range': `bytes ${first}-${last}/${object.length}`,
      'Content-Length': last - first + 1,
    });
    response.end(object.subarray(first, last + 1));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { url: `http://127.0.0.1:${server.address().port}`, ranges, close: () => server.close() };
}

// Runs `body` with a new muted <video> pointed at args[0]; `next(name)`
// waits for an event and fails on the element's error.
function withVideo(body) {
  return `
    const video = document.createElement('video');
    video.muted = true;
    document.body.append(video);
    const next = (name) => new Promise((done, fail) => {
      video.addEventListener(name, () => done(), { once: true });
      video.addEventListener('error', () => fail(new Error('media error ' + video.error.code)), { once: true });
    });
    try {
      ${body}
    } finally {
      video.remove();
    }`;
}

// Plays from the start, then seeks to the middle and waits for a frame there.
const PLAY_AND_SEEK = withVideo(`
  const loaded = next('loadeddata');
  video.src = args[0];
  await loaded;
  const playing = next('timeupdate');
  await video.play();
  await playing;
  video.pause();
  const seeked = next('seeked');
  video.currentTime = video.duration / 2;
  await seeked;
  return { duration: video.duration, time: video.currentTime, readyState: video.readyState };`);

// Plays fast to the end; answers how it ended.
const PLAY_THROUGH = withVideo(`
  return await new Promise((done) => {
    video.addEventListener('error', () => done({ error: video.error.code }), { once: true });
    video.addEventListener('ended', () => done({ ended: true }), { once: true });
    video.playbackRate = 4;
    video.src = args[0];
    video.play().catch(() => {});
  });`);

function streamArgs(url, plain, key, iv) {
  return {
    url, fileKey: key.toString('base64'), iv: iv.toString('base64'),
    size: plain.length, chunkSize: CHUNK_SIZE, mime: 'video/webm',
  };
}

// The web engine hands the velna-media address to GStreamer, where the
// program's own source element reads the plain bytes from the host.
test('a <video> plays and seeks a sealed stream, and stops with an error at a damaged chunk', async () => {
  const plain = readFileSync(join(import.meta.dirname, 'fixtures/clip.webm'));
  const key = randomBytes(32);
  const iv = randomBytes(12);
  const object = seal(plain, key, iv);
  const damaged = Buffer.from(object);
  // A chunk past the start, so the element loads and plays before it.
  damaged[Math.floor(damaged.length * 0.6)] ^= 0x40;
  const storage = await startStorage({ '/clip': object, '/damaged': damaged });
  const home = makeHome();
  try {
    await withDriver({ env: home.env }, async (driver) => {
      const opened = await driver.invoke('__media_stream_open', streamArgs(`${storage.url}/clip`, plain, key, iv));
      assert.ok(opened.ok, opened.error);
      assert.match(opened.value, /^[0-9a-f]{32}$/);

      const played = await driver.run(PLAY_AND_SEEK, `velna-media://localhost/${opened.value}`);
      assert.ok(played.ok, played.error);
      assert.ok(Math.abs(played.value.duration - 4) < 0.1, `duration ${played.value.duration}`);
      assert.ok(Math.abs(played.value.time - 2) < 0.1, `seeked to ${played.value.time}`);
      assert.ok(played.value.readyState >= 2, `readyState ${played.value.readyState}`);
      for (const range of storage.ranges) {
        const [, first, last] = /^bytes=(\d+)-(\d+)$/.exec(range).map(Number);
        assert.equal(first % (CHUNK_SIZE + 16), 0, range);
        assert.ok(last === object.length - 1 || (last + 1) % (CHUNK_SIZE + 16) === 0, range);
      }

      const broken = await driver.invoke('__media_stream_open', streamArgs(`${storage.url}/damaged`, plain, key, iv));
      assert.ok(broken.ok, broken.error);
      const ended = await driver.run(PLAY_THROUGH, `velna-media://localhost/${broken.value}`);
      assert.ok(ended.ok, ended.error);
      assert.ok(ended.value.error > 0, `ended as ${JSON.stringify(ended.value)}`);
    });
  } finally {
    storage.close();
    await removeHome(home);
  }
});

// Reads from a store that never answers wait up to two minutes each; they
// must hold up neither the page (which adds its players and goes on), nor
// the program's other commands, nor quitting.
test('playback from a stalled store holds up neither other commands nor "Quit Velna"', async () => {
  const held = [];
  const storage = createServer((request, response) => held.push(response));
  await new Promise((done) => storage.listen(0, '127.0.0.1', done));
  const home = makeHome();
  try {
    await withDriver({ env: home.env }, async (driver) => {
      const plain = Buffer.alloc(100000);
      const args = streamArgs(`http://127.0.0.1:${storage.address().port}/clip`, plain, randomBytes(32), randomBytes(12));
      const players = [];
      for (let i = 0; i < 3; i++) {
        const opened = await driver.invoke('__media_stream_open', args);
        assert.ok(opened.ok, opened.error);
        players.push(`velna-media://localhost/${opened.value}`);
      }
      await driver.run(`for (const src of args[0]) {
          const video = document.createElement('video');
          video.muted = true;
          video.preload = 'auto';
          video.src = src;
          document.body.append(video);
        }`, players);
      await waitFor(() => held.length >= 3, { what: 'the players to read from the store' });

      // Commands that run on the program's I/O threads still answer.
      assert.deepEqual(await driver.invoke('spool_ids'), { ok: true, value: [] });
      const another = await driver.invoke('__media_stream_open', args);
      assert.ok(another.ok, another.error);

      chooseTrayEntry('Quit Velna');
      await waitFor(() => !instanceRunning(), { what: 'the program to quit' });
      assert.ok(held.every((response) => !response.writableEnded), 'the store answered after all');
    });
  } finally {
    storage.closeAllConnections();
    storage.close();
    await removeHome(home);
  }
});

test('streams that cannot be played are refused with their message, and the page cannot open any', async () => {
  const home = makeHome();
  try {
    await withDriver({ env: home.env }, async (driver) => {
      const args = {
        url: 'ftp://storage.example/clip', fileKey: randomBytes(32).toString('base64'),
        iv: randomBytes(12).toString('base64'), size: 10, chunkSize: 1024, mime: 'video/webm',
      };
      assert.deepEqual(await driver.invoke('__media_stream_open', args),
        { ok: false, error: 'This video cannot be played.' });
      delete args.chunkSize;
      const missing = await driver.invoke('__media_stream_open', args);
      assert.equal(missing.ok, false);
      assert.match(missing.error, /chunkSize/);

      // The page's own bridge has no command that takes a file key.
      for (const command of ['media_stream_open', 'media_stream_update', 'media_stream_close']) {
        assert.deepEqual(await driver.invoke(command, { args: { ...args, url: 'https://storage.example/clip' } }),
          { ok: false, error: `There is no host command named "${command}".` }, command);
      }
    });
  } finally {
    await removeHome(home);
  }
});

// The core prepares attachments in a folder of its own; what a run before
// left there half done is gone at the next start, and only the user may
// look inside.
test('the folder for files being prepared is private and emptied at every start', async () => {
  const home = makeHome();
  try {
    const folder = join(home.env.XDG_DATA_HOME, 'com.dunmarrow.velna', 'preparing');
    mkdirSync(join(folder, 'nested'), { recursive: true });
    writeFileSync(join(folder, 'half.sealed'), 'left over');
    writeFileSync(join(folder, 'nested', 'photo.jpg'), 'left over');
    chmodSync(folder, 0o755);
    const elsewhere = join(home.home, 'elsewhere');
    mkdirSync(elsewhere);
    writeFileSync(join(elsewhere, 'keep.txt'), 'not ours');
    await withDriver({ env: home.env }, async () => {
      assert.deepEqual(readdirSync(folder), []);
      assert.equal(statSync(folder).mode & 0o777, 0o700);
    });

    // A link in its place is removed, not followed.
    rmSync(folder, { recursive: true });
    symlinkSync(elsewhere, folder);
    await withDriver({ env: home.env }, async () => {
      assert.ok(lstatSync(folder).isDirectory(), 'the link is still there');
      assert.deepEqual(readdirSync(folder), []);
      assert.deepEqual(readdirSync(elsewhere), ['keep.txt']);
    });
  } finally {
    await removeHome(home);
  }
});
