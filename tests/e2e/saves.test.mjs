// File saves in the real program: the page starts a save through the bridge,
// the desktop's save dialog is answered on the X display as a person would,
// and the pieces that follow end up in the chosen file, or in no file at all.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { answerDialog, chooseFile, removeHome, windowIds } from './desktop.mjs';
import { makeHome, root, waitFor, withDriver } from './driver.mjs';

// Starts save_begin in the page without waiting: its answer comes only once
// the dialog is answered, which has to happen meanwhile. Answers the windows
// shown before, to tell the dialog from them.
async function beginSave(driver, name) {
  const shown = windowIds();
  await driver.run(`window.__saveAnswer = undefined;
    window.__velnaBridge.invoke('save_begin', { name: args[0] }).then(
      (value) => (window.__saveAnswer = { ok: true, value }),
      (error) => (window.__saveAnswer = { ok: false, error: String(error) }));`, name);
  return shown;
}

async function saveAnswer(driver) {
  return waitFor(async () => (await driver.run('return window.__saveAnswer ?? null;')).value,
    { what: 'the answer of save_begin' });
}

// Writes `text` as a raw piece at `offset`; answers {ok, value|error}.
const writePiece = (driver, id, offset, text) =>
  driver.run(`return window.__velnaBridge.invoke('save_write', new TextEncoder().encode(args[2]),
    { 'x-velna-save': args[0], 'x-velna-offset': args[1] });`, id, offset, text);

const listing = (folder) => readdirSync(folder).sort();

test('a save chosen in the dialog is written in pieces and moved into place over the old file', async () => {
  const home = makeHome();
  const folder = join(home.home, 'Saved');
  mkdirSync(folder);
  writeFileSync(join(folder, 'report.txt'), 'an older report that is longer');
  try {
    await withDriver({ env: home.env }, async (driver) => {
      const shown = await beginSave(driver, 'report.txt');
      await chooseFile(shown, join(folder, 'report.txt'));
      const begun = await saveAnswer(driver);
      assert.equal(begun.ok, true, begun.error);
      const id = begun.value;
      assert.match(id, /^[0-9a-f]{32}$/);
      assert.deepEqual(listing(folder), [`.report.txt.${id}.velna-part`, 'report.txt']);
      assert.equal(readFileSync(join(folder, 'report.txt'), 'utf8'), 'an older report that is longer');

      assert.deepEqual(await writePiece(driver, id, 0, 'first piece, '), { ok: true, value: null });
      assert.deepEqual(await writePiece(driver, id, 0, 'again'),
        { ok: false, error: 'Parts of this file arrived out of order.' });
      assert.deepEqual(await writePiece(driver, id, 13, 'second piece'), { ok: true, value: null });
      assert.deepEqual(await driver.invoke('save_finish', { id, size: 25 }), { ok: true, value: null });

      assert.deepEqual(listing(folder), ['report.txt']);
      assert.equal(readFileSync(join(folder, 'report.txt'), 'utf8'), 'first piece, second piece');
      assert.deepEqual(await driver.invoke('save_finish', { id, size: 25 }),
        { ok: false, error: 'That save has stopped.' });
    });
  } finally {
    await removeHome(home);
  }
});

test('cancelling the dialog answers null and writes nothing', async () => {
  const home = makeHome();
  try {
    await withDriver({ env: home.env }, async (driver) => {
      const shown = await beginSave(driver, 'photo.jpg');
      await answerDialog(shown, [['key', 'Escape']], 'saves-cancel.png');
      assert.deepEqual(await saveAnswer(driver), { ok: true, value: null });
      // Wherever the dialog started, no hidden part was made.
      assert.equal(execFileSync('find', [home.home, root, '-maxdepth', '1', '-name', '*photo.jpg*']).toString(), '');
    });
  } finally {
    await removeHome(home);
  }
});

test('a save aborted half way leaves neither the file nor its hidden part', async () => {
  const home = makeHome();
  const folder = join(home.home, 'Saved');
  mkdirSync(folder);
  try {
    await withDriver({ env: home.env }, async (driver) => {
      const shown = await beginSave(driver, 'movie.webm');
      await chooseFile(shown, join(folder, 'movie.webm'));
      const { value: id } = await saveAnswer(driver);
      assert.deepEqual(await writePiece(driver, id, 0, 'half of it'), { ok: true, value: null });
      assert.deepEqual(listing(folder), [`.movie.webm.${id}.velna-part`]);

      assert.deepEqual(await driver.invoke('save_abort', { id }), { ok: true, value: null });
      assert.deepEqual(listing(folder), []);
      assert.deepEqual(await writePiece(driver, id, 10, 'rest'), { ok: false, error: 'That save has stopped.' });
      assert.deepEqual(await driver.invoke('save_abort', { id }), { ok: true, value: null });
    });
  } finally {
    await removeHome(home);
  }
});
