// @vitest-environment jsdom
// Word and PowerPoint files come from other people: random bytes, damaged
// zips and zips of damaged XML never throw out of the readers or the view,
// and never hang them (the test's time limit would fail it).
import { act, cleanup, render } from '@testing-library/react';
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { documentFixture, seededRandom as random } from './fixtures';
import { OfficeDocument } from './office-view';
import { readOffice } from './read-office';

const FILES = [documentFixture('plan.docx'), documentFixture('roadmap.pptx')];

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const PIECES = ['<', '>', '</w:p>', '<w:tbl>', '<a:p>', '<w:numPr><w:ilvl w:val="99999"/><w:numId w:val="1"/></w:numPr>', ' r:embed="rIdLogo"', ' r:id="rIdA"', '<a:off x="NaN" y="-1e308"/>', '&amp;', '&#0;', '"', '\u0000', '<p:grpSp>'];

/** A copy of `bytes` with a few bytes changed, cut short or repeated. */
function mutateBytes(bytes: Uint8Array, next: () => number): Uint8Array {
  const out = Array.from(bytes);
  const at = () => Math.floor(next() * out.length);
  for (let edits = 1 + Math.floor(next() * 8); edits > 0; edits--) {
    const choice = next();
    if (choice < 0.5) out[at()] = Math.floor(next() * 256);
    else if (choice < 0.7) out.length = at();
    else out.splice(at(), 0, ...out.slice(at(), at() + 64));
  }
  return new Uint8Array(out);
}

/** The same zip with its XML parts damaged: pieces cut, repeated or dropped in. */
function mutateParts(bytes: Uint8Array, next: () => number): Uint8Array {
  const parts = unzipSync(bytes);
  for (const [path, data] of Object.entries(parts)) {
    if (!/\.(xml|rels)$/.test(path) || next() < 0.5) continue;
    let text = strFromU8(data);
    for (let edits = 1 + Math.floor(next() * 6); edits > 0; edits--) {
      const at = Math.floor(next() * text.length);
      const end = at + Math.floor(next() * 80);
      const choice = next();
      if (choice < 0.35) text = text.slice(0, at) + text.slice(end);
      else if (choice < 0.7) text = text.slice(0, at) + PIECES[Math.floor(next() * PIECES.length)] + text.slice(at);
      else text = text.slice(0, at) + text.slice(at, end).repeat(1 + Math.floor(next() * 20)) + text.slice(at);
    }
    parts[path] = strToU8(text);
  }
  return zipSync(parts);
}

describe('office files over generated inputs', () => {
  it('never throw out of the readers or the view', async () => {
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:velna-app://localhost/x', revokeObjectURL: () => undefined }));
    const next = random(20261214);
    let drawn = 0;
    for (let round = 0; round < 400; round++) {
      const base = FILES[round % FILES.length];
      const kind = round % 4;
      const input =
        kind === 0 ? Uint8Array.from({ length: Math.floor(next() * 2048) }, () => Math.floor(next() * 256)) : kind === 1 ? mutateBytes(base, next) : mutateParts(base, next);
      let model;
      try {
        model = readOffice(input);
      } catch (failure) {
        throw new Error(`round ${round}: ${String(failure)}`);
      }
      if (!model) continue;
      drawn++;
      const view = render(<OfficeDocument model={model} />);
      await act(async () => undefined);
      expect(view.container.textContent, `round ${round}`).not.toMatch(/undefined|NaN/);
      view.unmount();
    }
    // The damaged XML must mostly still reach the walkers, or the test proves little.
    expect(drawn).toBeGreaterThan(100);
  }, 60_000);
});
