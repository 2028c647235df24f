// The update checker as a person meets it: "Check for Updates…" in the tray
// against a release manifest on this machine, the "Update ready" dialog, the
// new file installed in the program's place only when its signature holds,
// "Restart to Update", and the restart: the new file starts in the same
// process and claims the single-instance name instead of handing it on.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';

import { chooseTrayEntry, removeHome, trayMenu, visibleWindows } from './desktop.mjs';
import { Driver, instanceRunning, makeHome, program, startProgram, stopProgram, waitFor } from './driver.mjs';

const MARKER = Buffer.from('VELNA-PACKAGE-KIND:');

// A copy of the program whose packaging marker says `kind`, in its own folder.
function copyProgram(folder, kind) {
  mkdirSync(folder, { recursive: true });
  const copy = join(folder, 'velna');
  const bytes = readFileSync(program);
  const at = bytes.indexOf(MARKER) + MARKER.length;
  bytes.fill(0, at, at + 16);
  bytes.write(kind, at);
  writeFileSync(copy, bytes);
  chmodSync(copy, 0o755);
  return copy;
}

// A key pair and signatures made by the minisign tool.
function signer(folder) {
  const pub = join(folder, 'release.pub');
  const key = join(folder, 'release.key');
  execFileSync('minisign', ['-G', '-W', '-f', '-p', pub, '-s', key], { stdio: 'ignore' });
  return {
    publicKey: Buffer.from(readFileSync(pub)).toString('base64'),
    sign(file) {
      execFileSync('minisign', ['-S', '-s', key, '-m', file, '-t', 'velna 99.0.0'], { stdio: 'ignore' });
      return readFileSync(`${file}.minisig`).toString('base64');
    },
  };
}

// Serves the manifest and the update file on a loopback port.
async function releaseServer(release) {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    if (request.url === '/desktop/latest.json') {
      response.setHeader('Content-Type', 'application/json');
      response.end(JSON.stringify({
        version: '99.0.0', notes: 'Test release', pub_date: '2026-12-14T00:00:00Z',
        platforms: { 'linux-x86_64': { url: `http://127.0.0.1:${server.address().port}/velna-99`, signature: release.signature } },
      }));
    } else if (request.url === '/velna-99') {
      response.end(release.file);
    } else {
      response.statusCode = 404;
      response.end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { server, requests, endpoint: `http://127.0.0.1:${server.address().port}/desktop/latest.json` };
}

const trayShown = (entries) => {
  try {
    return trayMenu().length === entries;
  } catch {
    return false;  // not on the bus (yet)
  }
};

const dialog = (title) => waitFor(() => visibleWindows().find((w) => w.name === title), { what: `the "${title}" dialog` });

async function dismiss(window, screenshot) {
  Driver.captureDisplay(screenshot);
  execFileSync('xdotool', ['windowfocus', '--sync', window.id, 'key', 'Escape']);
  await waitFor(() => !visibleWindows().some((w) => w.id === window.id), { what: 'the dialog to close' });
}

// Runs a copy of the program packaged as `kind` against the release that
// `makeRelease(home)` gives ({file, signature, publicKey}), once its tray is up.
async function withCopy(kind, makeRelease, steps) {
  const home = makeHome();
  const folder = join(home.home, 'app');
  const copy = copyProgram(folder, kind);
  const made = await makeRelease(home);
  const release = await releaseServer(made);
  const child = startProgram(['--hidden'], {
    ...home.env, APPIMAGE: copy, VELNA_UPDATE_ENDPOINT: release.endpoint, VELNA_UPDATE_PUBLIC_KEY: made.publicKey ?? '',
  }, copy);
  try {
    await waitFor(() => trayShown(6), { what: 'the tray' });
    await steps({ home, folder, copy, release, child });
  } finally {
    await stopProgram(child);
    release.server.close();
    await removeHome(home);
  }
}

test('a signed update is installed in the program\'s place and the restart starts it in the same process', async () => {
  let update;
  let marker;
  await withCopy('appimage', (home) => {
    const keys = signer(home.home);
    // The update: a script that records its start, then runs the program.
    marker = join(home.home, 'restarted');
    update = join(home.home, 'velna-99');
    writeFileSync(update, `#!/bin/sh\necho "$@" > '${marker}'\nexec '${program}' "$@"\n`);
    return { file: readFileSync(update), signature: keys.sign(update), publicKey: keys.publicKey };
  }, async ({ folder, copy, release, child }) => {
    chooseTrayEntry('Check for Updates\u2026');
    await dismiss(await dialog('Update ready'), 'update-ready.png');  // "Later"
    assert.deepEqual(release.requests, ['/desktop/latest.json', '/velna-99']);
    assert.equal(readFileSync(copy, 'utf8'), readFileSync(update, 'utf8'), 'the update was not installed');
    assert.deepEqual(readdirSync(folder), ['velna'], 'the download left a file beside the program');
    assert.deepEqual(trayMenu().map((e) => e.label),
      ['Open Velna', '---', 'About Velna', 'Check for Updates\u2026', 'Restart to Update', '---', 'Quit Velna']);

    chooseTrayEntry('Restart to Update');
    await waitFor(() => { try { return readFileSync(marker, 'utf8') === '--hidden\n'; } catch { return false; } },
      { what: 'the new file to start' });
    // The new start owns the name (it did not hand its arguments to the
    // old one and end) and runs in the same process.
    await waitFor(() => instanceRunning() && trayShown(6), { what: 'the program to run again' });
    assert.equal(child.exitCode, null);
  });
});

test('an update whose signature does not hold is never installed, and the check says it failed', async () => {
  await withCopy('appimage', (home) => {
    const keys = signer(home.home);
    const signed = join(home.home, 'signed');
    writeFileSync(signed, '#!/bin/sh\necho signed\n');
    return { file: Buffer.from('#!/bin/sh\necho tampered\n'), signature: keys.sign(signed), publicKey: keys.publicKey };
  }, async ({ folder, copy, release }) => {
    const before = readFileSync(copy);
    chooseTrayEntry('Check for Updates\u2026');
    await dismiss(await dialog('Check for Updates'), 'update-refused.png');
    assert.deepEqual(release.requests, ['/desktop/latest.json', '/velna-99']);
    assert.ok(readFileSync(copy).equals(before), 'a tampered update replaced the program');
    assert.deepEqual(readdirSync(folder), ['velna'], 'the refused download was left beside the program');
    assert.equal(trayMenu().some((e) => e.label === 'Restart to Update'), false);
  });
});

test('a package copy only reports a new version and downloads nothing', async () => {
  await withCopy('deb', () => ({ file: Buffer.from('unused'), signature: 'unused' }), async ({ copy, release }) => {
    assert.deepEqual(release.requests, [], 'a package copy asked the endpoint by itself');
    chooseTrayEntry('Check for Updates\u2026');
    await dismiss(await dialog('Check for Updates'), 'update-package.png');
    assert.deepEqual(release.requests, ['/desktop/latest.json']);
    assert.ok(readFileSync(copy).indexOf(Buffer.from('VELNA-PACKAGE-KIND:deb')) >= 0);
  });
});
