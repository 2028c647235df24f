// Received files opened in the viewer, as a person opens them: a file's name
// in the conversation opens it; Escape closes the viewer.
import { join } from 'node:path';

import { root, waitFor } from './driver.mjs';

const SLOW = 60000;
export const fixture = (name) => join(root, 'tests/e2e/fixtures', name);
export const TOO_LONG = 'This file is too long to show. Save it to read it.';

const fileButton = (name) => `//div[contains(@class, 'tile-file')][.//span[@class='file-name' and text()='${name}']]//button[contains(@class, 'file-open')]`;

/** Waits for the file named `name` in the conversation. */
export async function waitForFile(driver, name) {
  await waitFor(async () => (await driver.run('return !!document.evaluate(args[0], document, null, 9, null).singleNodeValue;', fileButton(name))).value, {
    timeout: SLOW,
    what: `${name} in the conversation`,
  });
}

/** Opens the file named `name` and waits until `shown` (a script answering true) holds in the viewer. */
export async function openFile(driver, name, shown, what) {
  await waitForFile(driver, name);
  await driver.click(fileButton(name), 'xpath');
  await waitFor(async () => (await driver.run(shown)).value, { timeout: SLOW, what }).catch(async (failure) => {
    const seen = (await driver.run("return document.querySelector('.viewer')?.innerText ?? 'no viewer';")).value;
    throw new Error(`${failure.message}; the viewer shows: ${seen}`);
  });
}

export async function closeViewer(driver) {
  await driver.press('\uE00C');
  await waitFor(async () => !(await driver.run("return !!document.querySelector('.viewer');")).value, { what: 'the viewer to close' });
}

// The first page's canvas once it holds the drawn page: the fixture's blue
// square and dark text on white (an undrawn canvas is transparent).
export const PDF_PAGE_DRAWN = `
  const canvas = document.querySelector('.pdf-page canvas');
  if (!canvas || !canvas.width) return false;
  const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  let blue = 0, dark = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i + 3] < 255) continue;
    if (data[i] < 60 && data[i + 1] < 60 && data[i + 2] > 200) blue++;
    else if (data[i] < 90 && data[i + 1] < 90 && data[i + 2] < 90) dark++;
  }
  return blue > 1000 && dark > 100;`;

export const DOCX_SHOWN = "const doc = document.querySelector('.viewer .doc-docx'); return !!doc && doc.innerText.includes('Quarterly plan') && [...doc.querySelectorAll('img')].some((i) => i.naturalWidth === 48);";
