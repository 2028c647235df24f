// Received documents in the real program, as a person opens them: Demo A
// sends a PDF, a text file, a Word file, a PowerPoint file, a Word file of
// 18 MiB (sent in chunks, so the page reads it in several answers), a PDF
// cut short and a 3 MiB text file with velna-cli; Demo B opens each from the
// conversation. The PDF's first page is drawn, the texts show, the cut PDF
// says it could not be shown, the long file is not shown.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { openChat, signIn } from './chat-steps.mjs';
import { closeViewer, DOCX_SHOWN, fixture, openFile, PDF_PAGE_DRAWN, TOO_LONG, waitForFile } from './document-steps.mjs';
import { removeHome } from './desktop.mjs';
import { makeHome, withDriver } from './driver.mjs';
import { cliUser, startService } from './service.mjs';

const viewerText = (driver, css) => driver.run('return document.querySelector(args[0])?.innerText ?? null;', css).then((answer) => answer.value);

test('Demo B opens the PDF, text, Word and PowerPoint files Demo A sent; a 3 MiB text file is too long to show', async () => {
  const service = await startService();
  const home = makeHome();
  const env = { ...home.env, VELNA_DEV_SERVER: service.origin };
  const long = join(home.home, 'long.txt');
  writeFileSync(long, 'x'.repeat(3 * 1048576));
  execFileSync('python3', [fixture('make-documents.py'), '--large', home.home]);
  const broken = join(home.home, 'broken.pdf');
  writeFileSync(broken, readFileSync(fixture('two-pages.pdf')).subarray(0, 200));
  let demoA;
  try {
    await withDriver({ env }, async (driver) => {
      const [cli] = await Promise.all([cliUser(service.origin, 'demo-a@velna.test'), signIn(driver, 'demo-b@velna.test')]);
      demoA = cli;
      const chatId = await openChat(driver, 'Demo A');
      for (const file of [fixture('two-pages.pdf'), fixture('notes.txt'), fixture('plan.docx'), fixture('roadmap.pptx'), join(home.home, 'large-plan.docx'), broken, long]) {
        assert.equal(await demoA.run('send-file', chatId, file), 'sent\n');
      }
      await waitForFile(driver, 'long.txt');

      await openFile(driver, 'two-pages.pdf', PDF_PAGE_DRAWN, "the PDF's first page drawn");
      const pages = (await driver.run("return [...document.querySelectorAll('.pdf-page-number')].map((p) => p.textContent);")).value;
      assert.deepEqual(pages, ['Page 1 of 2', 'Page 2 of 2']);
      await closeViewer(driver);

      // A PDF cut short: a clear text beside the save action.
      await openFile(driver, 'broken.pdf', "return !!document.querySelector('.viewer-stage [role=alert]');", 'the broken PDF');
      assert.equal(await viewerText(driver, '.viewer-stage [role=alert]'), 'This file could not be shown. Save it to open it in another app.');
      assert.equal((await driver.run("return !!document.evaluate(\"//div[contains(@class, 'viewer')]//button[text()='Save file']\", document, null, 9, null).singleNodeValue;")).value, true);
      await closeViewer(driver);

      await openFile(driver, 'notes.txt', "return !!document.querySelector('.viewer-text');", 'the text file');
      assert.equal(await viewerText(driver, '.viewer-text'), readFileSync(fixture('notes.txt'), 'utf8'));
      // The file's "<b>" is text, not markup.
      assert.equal((await driver.run("return document.querySelector('.viewer-text b');")).value, null);
      await closeViewer(driver);

      await openFile(driver, 'plan.docx', DOCX_SHOWN, 'the Word file with its picture');
      const docx = await viewerText(driver, '.viewer .doc');
      for (const words of ['Quarterly plan', 'Ship the viewer', 'Run the window test', 'Owner', 'March']) assert.ok(docx.includes(words), `${words} in ${docx}`);
      assert.equal((await driver.run("return document.querySelector('.viewer .doc a');")).value, null);
      await closeViewer(driver);

      await openFile(driver, 'large-plan.docx', DOCX_SHOWN, 'the Word file of 18 MiB');
      await closeViewer(driver);

      await openFile(driver, 'roadmap.pptx', "return !!document.querySelector('.viewer .doc-pptx');", 'the PowerPoint file');
      const slides = await viewerText(driver, '.viewer .doc');
      for (const words of ['Slide 1 of 2', 'Roadmap for spring', 'Closing notes', 'Slide 2 of 2', 'Results']) assert.ok(slides.includes(words), `${words} in ${slides}`);
      await closeViewer(driver);

      await openFile(driver, 'long.txt', "return document.querySelector('.viewer-stage')?.innerText.includes(args[0]) ?? false;".replace('args[0]', JSON.stringify(TOO_LONG)), 'the long file');
      await closeViewer(driver);
    });
  } finally {
    demoA?.remove();
    await service.stop();
    await removeHome(home);
  }
});
