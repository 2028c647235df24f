// Media streams in the real program: a sealed video on a local object store
// played by a <video> element through the "velna-media" scheme, seeking to
// its middle; and what the element gets once the stream is closed or a chunk
// in storage was changed.
//
// The fixture is 4 s of VP8 at 160x120, made with
//   gst-launch-1.0 videotestsrc num-buffers=100 pattern=ball ! \
//     video/x-raw,width=160,height=120,framerate=25/1 ! \
//     vp8enc keyframe-max-dist=25 target-bitrate=200000 deadline=1 ! webmmux ! filesink location=clip.webm
import assert from 'node:assert/strict';
import { createCipheriv, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';

import { makeHome, withDriver } from './driver.mjs';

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

// Object storage that answers ranged GETs and remembers what was asked.
async function startStorage(object) {
  const ranges = [];
  const server = createServer((request, response) => {
    const range = request.headers.range ?? '';
    ranges.push(range);
    const match = /^bytes=(\d+)-(\d+)$/.exec(range);
    if (request.url !== '/clip' || !match) {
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
  return { url: `http://127.0.0.1:${server.address().port}/clip`, ranges, close: () => server.close() };
}

// Plays `src` in a new muted <video>, seeks to the middle and reports what
// the element saw; an error event reports the media error's code instead.
const PLAY_AND_SEEK = `
  const video = document.createElement('video');
  video.muted = true;
  video.preload = 'auto';
  document.body.append(video);
  const next = (name) => new Promise((done, fail) => {
    const failed = () => fail(new Error('media error ' + (video.error && video.error.code)));
    video.addEventListener('error', failed, { once: true });
    video.addEventListener(name, () => { video.removeEventListener('error', failed); done(); }, { once: true });
  });
  try {
    const loaded = next('loadedmetadata');
    video.src = args[0];
    await loaded;
    const seeked = next('seeked');
    video.currentTime = video.duration / 2;
    await seeked;
    if (video.readyState < 2) await next('loadeddata');
    return { duration: video.duration, currentTime: video.currentTime, width: video.videoWidth,
             height: video.videoHeight, readyState: video.readyState };
  } catch (error) {
    return { error: String(error.message) };
  } finally {
    video.remove();
  }`;

test('a sealed video plays from the media scheme and seeks to its middle', async () => {
  const plain = readFileSync(join(import.meta.dirname, 'fixtures/clip.webm'));
  const key = randomBytes(32);
  const iv = randomBytes(12);
  const object = seal(plain, key, iv);
  const storage = await startStorage(object);
  const home = makeHome();
  try {
    await withDriver({ env: home.env }, async (driver) => {
      const args = {
        url: storage.url, fileKey: key.toString('base64'), iv: iv.toString('base64'),
        size: plain.length, chunkSize: CHUNK_SIZE, mime: 'video/webm',
      };
      const opened = await driver.invoke('media_stream_open', { args });
      assert.ok(opened.ok, opened.error);
      const src = `velna-media://localhost/${opened.value}`;

      const played = await driver.run(PLAY_AND_SEEK, src);
      assert.ok(played.ok, played.error);
      assert.equal(played.value.error, undefined);
      assert.equal(played.value.width, 160);
      assert.equal(played.value.height, 120);
      assert.ok(Math.abs(played.value.duration - 4) < 0.1, `duration ${played.value.duration}`);
      assert.ok(Math.abs(played.value.currentTime - played.value.duration / 2) < 0.1,
        `currentTime ${played.value.currentTime}`);
      assert.ok(played.value.readyState >= 2);
      // Every storage read was a ranged read of sealed chunks.
      assert.ok(storage.ranges.length > 0);
      for (const range of storage.ranges) {
        const [, first, last] = /^bytes=(\d+)-(\d+)$/.exec(range).map(Number);
        assert.equal(first % (CHUNK_SIZE + 16), 0, range);
        assert.ok(last === object.length - 1 || (last + 1) % (CHUNK_SIZE + 16) === 0, range);
      }

      // A changed chunk in storage: the element gets no data from it.
      object[5 * (CHUNK_SIZE + 16) + 3] ^= 1;
      const tampered = await driver.run(PLAY_AND_SEEK, src);
      assert.match(tampered.value.error ?? '', /^media error/);
      object[5 * (CHUNK_SIZE + 16) + 3] ^= 1;

      assert.deepEqual(await driver.invoke('media_stream_close', { id: opened.value }), { ok: true, value: null });
      const closed = await driver.run(PLAY_AND_SEEK, src);
      assert.match(closed.value.error ?? '', /^media error/);
      assert.deepEqual(await driver.invoke('media_stream_update', { id: opened.value, url: storage.url }),
        { ok: true, value: false });
    });
  } finally {
    storage.close();
    home.remove();
  }
});

test('media_stream_open refuses what cannot be played with its message', async () => {
  const home = makeHome();
  try {
    await withDriver({ env: home.env }, async (driver) => {
      const args = {
        url: 'ftp://storage.example/clip', fileKey: randomBytes(32).toString('base64'),
        iv: randomBytes(12).toString('base64'), size: 10, chunkSize: 1024, mime: 'video/webm',
      };
      assert.deepEqual(await driver.invoke('media_stream_open', { args }),
        { ok: false, error: 'This video cannot be played.' });
      delete args.chunkSize;
      const missing = await driver.invoke('media_stream_open', { args });
      assert.equal(missing.ok, false);
      assert.match(missing.error, /chunkSize/);
    });
  } finally {
    home.remove();
  }
});
