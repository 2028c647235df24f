// The page's requests leave through the host's relay: a real local HTTP
// server, the real web view, the relay fetch the interface uses.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { test } from 'node:test';

import { makeHome, withDriver } from './driver.mjs';

// 3 MiB of a repeating pattern, sent in small writes so it streams in many chunks.
const body = Buffer.alloc(3 * 1024 * 1024, 0);
for (let i = 0; i < body.length; i++) body[i] = (i * 31 + 7) & 0xff;
const digest = createHash('sha256').update(body).digest('hex');

function startServer() {
  const seen = [];
  const server = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      seen.push({ method: request.method, url: request.url, headers: request.headers, body: Buffer.concat(chunks) });
      if (request.url === '/big') {
        response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'X-Mixed-Case': 'yes' });
        let at = 0;
        const pump = () => {
          while (at < body.length) {
            const next = body.subarray(at, at + 65536);
            at += next.length;
            if (!response.write(next)) return response.once('drain', pump);
          }
          response.end();
        };
        pump();
      } else if (request.url === '/echo') {
        response.writeHead(201, { 'Content-Type': 'text/plain' });
        response.end(`${request.method} ${Buffer.concat(chunks).toString()}`);
      } else if (request.url === '/stall') {
        response.writeHead(200);
        response.write('first part');  // then nothing until the client gives up
      } else {
        response.writeHead(404);
        response.end('nothing here');
      }
    });
  });
  return new Promise((ready) =>
    server.listen(0, '127.0.0.1', () => ready({ server, seen, origin: `http://127.0.0.1:${server.address().port}` })),
  );
}

test('the relay fetch carries requests and streamed bodies through the host', async () => {
  const home = makeHome();
  const { server, seen, origin } = await startServer();
  try {
    await withDriver({ env: home.env }, async (driver) => {
      // A streamed 3 MiB body arrives whole and in order, with lower-cased header names.
      const big = await driver.run(
        `const response = await window.__velnaBridge.fetch(args[0] + '/big');
         const bytes = new Uint8Array(await response.arrayBuffer());
         const hash = Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)))
           .map((b) => b.toString(16).padStart(2, '0')).join('');
         return { status: response.status, length: bytes.length, hash, header: response.headers.get('x-mixed-case') };`,
        origin,
      );
      assert.equal(big.ok, true, big.error);
      assert.deepEqual(big.value, { status: 200, length: body.length, hash: digest, header: 'yes' });

      // A POST body and a header reach the server; the forbidden Cookie header does not.
      const echo = await driver.run(
        `const response = await window.__velnaBridge.fetch(args[0] + '/echo',
           { method: 'POST', body: 'hello relay', headers: { 'X-Velna-Test': 'a', Cookie: 'no=1' } });
         return { status: response.status, text: await response.text() };`,
        origin,
      );
      assert.equal(echo.ok, true, echo.error);
      assert.deepEqual(echo.value, { status: 201, text: 'POST hello relay' });
      const posted = seen.find((r) => r.url === '/echo');
      assert.equal(posted.headers['x-velna-test'], 'a');
      assert.equal(posted.headers.cookie, undefined);
      assert.match(posted.headers['user-agent'], /^Velna\/0\.1\.26 \(Linux\)$/);

      // A 404 resolves with its body; a refused address rejects with the relay's text.
      const missing = await driver.run(
        `const response = await window.__velnaBridge.fetch(args[0] + '/none');
         return { status: response.status, text: await response.text() };`,
        origin,
      );
      assert.deepEqual(missing.value, { status: 404, text: 'nothing here' });
      const refused = await driver.run(`return await window.__velnaBridge.fetch('http://192.168.1.1/');`);
      assert.equal(refused.ok, false);
      assert.match(refused.error, /Velna does not call that address\./);

      // Aborting while the body is still streaming ends the read with an abort.
      const aborted = await driver.run(
        `const controller = new AbortController();
         const response = await window.__velnaBridge.fetch(args[0] + '/stall', { signal: controller.signal });
         const reader = response.body.getReader();
         const first = new TextDecoder().decode((await reader.read()).value);
         controller.abort();
         try { await reader.read(); return { first, ended: 'normally' }; }
         catch (error) { return { first, ended: error.name }; }`,
        origin,
      );
      assert.equal(aborted.ok, true, aborted.error);
      assert.deepEqual(aborted.value, { first: 'first part', ended: 'AbortError' });
    });
  } finally {
    server.closeAllConnections();
    server.close();
    home.remove();
  }
});
