// Media streams in the real program: the commands through the bridge, and a
// <video> element's read of a sealed video on a local object store through
// the "velna-media" scheme.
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

import { removeHome } from './desktop.mjs';
import { makeHome, waitFor, withDriver } from './driver.mjs';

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
    if (!request.url.startsWith('/clip') || !match) {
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

// Points a new muted <video> at `src` and reports how its load ends.
const LOAD = `
  const video = document.createElement('video');
  video.muted = true;
  document.body.append(video);
  try {
    return await new Promise((done) => {
      video.addEventListener('loadedmetadata', () => done({ duration: video.duration }), { once: true });
      video.addEventListener('error', () => done({ error: video.error.code }), { once: true });
      video.src = args[0];
    });
  } finally {
    video.remove();
  }`;

// WebKitGTK hands media elements to GStreamer, which takes only blob, data,
// file, http and https addresses: a custom scheme's media fails to load with
// MEDIA_ERR_SRC_NOT_SUPPORTED (4) before any decoding. What the engine does
// fetch through the scheme is its sniffing read of the start of the file,
// which the host answers from the covering sealed chunks alone.
test('a media element reads a stream from storage as ranged reads of whole sealed chunks', async () => {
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
      assert.match(opened.value, /^[0-9a-f]{32}$/);
      const src = `velna-media://localhost/${opened.value}`;

      const loaded = await driver.run(LOAD, src);
      assert.deepEqual(loaded, { ok: true, value: { error: 4 } });
      await waitFor(() => storage.ranges.length > 0, { what: 'a storage read' });
      for (const range of storage.ranges) {
        const [, first, last] = /^bytes=(\d+)-(\d+)$/.exec(range).map(Number);
        assert.equal(first % (CHUNK_SIZE + 16), 0, range);
        assert.ok(last === object.length - 1 || (last + 1) % (CHUNK_SIZE + 16) === 0, range);
        assert.ok(last - first + 1 < object.length, `${range} read more than the start of the file`);
      }

      const fresh = await driver.invoke('media_stream_update', { id: opened.value, url: `${storage.url}?fresh` });
      assert.deepEqual(fresh, { ok: true, value: true });
      assert.deepEqual(await driver.invoke('media_stream_close', { id: opened.value }), { ok: true, value: null });
      assert.deepEqual(await driver.invoke('media_stream_update', { id: opened.value, url: storage.url }),
        { ok: true, value: false });
    });
  } finally {
    storage.close();
    await removeHome(home);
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
    await removeHome(home);
  }
});
