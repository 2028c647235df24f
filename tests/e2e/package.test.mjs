// What people install: the Debian package passes Debian's own checks
// (lintian), installs into a scratch root with dpkg and runs from there as a
// package copy (updates only reported); the self-updating copy runs from the
// folder it is unpacked into. Both are made from the test build.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readlinkSync, realpathSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { before, after, test } from 'node:test';

import { chooseTrayEntry, removeHome, trayMenu, visibleWindows } from './desktop.mjs';
import { Driver, makeHome, program, root, startProgram, stopProgram, waitFor } from './driver.mjs';

const KIND = (file) => {
  const bytes = readFileSync(file);
  const at = bytes.indexOf(Buffer.from('VELNA-PACKAGE-KIND:')) + 'VELNA-PACKAGE-KIND:'.length;
  return bytes.subarray(at, at + 16).toString().replace(/\0+$/, '');
};

let work;
let deb;
let tarball;

before(() => {
  work = makeHome();
  const out = execFileSync(join(root, 'scripts/package'), ['--program', program, '--out', join(work.home, 'out'), '--fast'],
    { encoding: 'utf8' }).trim().split('\n');
  [deb, tarball] = out;
});
after(() => removeHome(work));

const trayUp = () => {
  try {
    return trayMenu().length === 6;
  } catch {
    return false;
  }
};

// Starts `binary`, waits for its tray, runs `steps`, and ends it cleanly.
async function runInstalled(binary, env, steps) {
  const home = makeHome();
  const child = startProgram(['--hidden'], { ...home.env, ...env }, binary);
  try {
    await waitFor(trayUp, { what: 'the tray' });
    await steps();
  } finally {
    await stopProgram(child);
    await removeHome(home);
  }
}

test('the Debian package passes lintian and installs, runs and removes in a scratch root', async () => {
  // Errors and warnings both fail; lintian prints its findings.
  execFileSync('lintian', ['--fail-on', 'error,warning', deb], { stdio: ['ignore', 'inherit', 'ignore'] });
  const fields = execFileSync('dpkg-deb', ['--field', deb, 'Package', 'Architecture', 'Depends'], { encoding: 'utf8' });
  assert.match(fields, /^Package: velna$/m);
  assert.match(fields, /^Architecture: amd64$/m);
  assert.match(fields, /libwebkit2gtk-4\.1-0/);

  const scratch = join(work.home, 'root');
  for (const dir of ['info', 'updates', 'triggers']) mkdirSync(join(scratch, 'var/lib/dpkg', dir), { recursive: true });
  writeFileSync(join(scratch, 'var/lib/dpkg/status'), '');
  const dpkg = (...args) => execFileSync('dpkg', [`--root=${scratch}`, '--force-not-root', '--force-script-chrootless',
    '--force-depends', '--log=/dev/null', ...args], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  dpkg('-i', deb);
  assert.match(dpkg('-s', 'velna'), /^Status: install ok installed$/m);

  const installed = join(scratch, 'usr/bin/velna');
  assert.equal(readlinkSync(installed), '../lib/velna/velna');
  assert.equal(KIND(installed), 'deb');
  assert.ok(existsSync(join(scratch, 'usr/lib/velna/gstreamer-1.0/libgstvelnamedia.so')), 'the media plugin is missing');
  const entries = ['com.dunmarrow.velna.desktop', 'com.dunmarrow.velna-handler-velna.desktop']
    .map((name) => join(scratch, 'usr/share/applications', name));
  execFileSync('desktop-file-validate', entries);
  assert.match(readFileSync(entries[1], 'utf8'), /^MimeType=x-scheme-handler\/velna;$/m);
  assert.ok(existsSync(join(scratch, 'usr/share/icons/hicolor/scalable/apps/com.dunmarrow.velna.svg')));

  // Installed, it is a package copy: a check only reports, and nothing is
  // downloaded or replaced.
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    response.end(JSON.stringify({ version: '99.0.0', platforms: { 'linux-x86_64': { url: 'http://127.0.0.1:1/x', signature: 's' } } }));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  try {
    await runInstalled(installed, { VELNA_UPDATE_ENDPOINT: `http://127.0.0.1:${server.address().port}/desktop/latest.json` },
      async () => {
        chooseTrayEntry('Check for Updates\u2026');
        const shown = await waitFor(() => visibleWindows().find((w) => w.name === 'Check for Updates'), { what: 'the report' });
        Driver.captureDisplay('package-update-report.png');
        execFileSync('xdotool', ['windowfocus', '--sync', shown.id, 'key', 'Escape']);
        await waitFor(() => !visibleWindows().some((w) => w.id === shown.id), { what: 'the report to close' });
      });
  } finally {
    server.close();
  }
  assert.deepEqual(requests, ['/desktop/latest.json']);

  dpkg('-r', 'velna');
  assert.equal(existsSync(join(scratch, 'usr/lib/velna')), false, 'removing the package left its files');
});

test('the self-updating copy runs from the folder it is unpacked into', async () => {
  const folder = join(work.home, 'unpacked');
  mkdirSync(folder);
  execFileSync('tar', ['-xzf', tarball, '-C', folder]);
  const [name] = execFileSync('ls', [folder], { encoding: 'utf8' }).trim().split('\n');
  const copy = join(folder, name, 'velna');
  assert.equal(KIND(copy), 'unknown');
  assert.ok(existsSync(join(folder, name, 'gstreamer-1.0/libgstvelnamedia.so')));
  await runInstalled(copy, {}, async () => {
    assert.equal(realpathSync(`/proc/${execFileSync('pgrep', ['-n', '-f', copy], { encoding: 'utf8' }).trim()}/exe`), copy);
  });
});
