// @vitest-environment jsdom
// Descriptors come from other people's messages: whatever their fields hold,
// the tiles render without throwing and never show NaN or undefined.
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DisplayMessage, MediaDescriptor, UploadState } from '../core/surface.gen';
import { fakeCore } from '../testing/fake-core';
import { readDescriptor } from './descriptor';
import { mediaRow, seededRandom as random } from './fixtures';
import { clockTime, failedSendLabel, humanSize } from './labels';
import { MediaTile } from './MediaTile';
import type { MediaContent } from './parts';
import { loadsFullPicture } from './rules';
import { waveformBars } from './VoicePlayer';

vi.mock('../core', () => import('../testing/fake-core'));
afterEach(() => {
  cleanup();
  fakeCore.reset();
});

const ODD_NUMBERS = [0, -1, 1, 3, 4, 0.5, 2 ** 53, Number.NaN, Number.POSITIVE_INFINITY, -0, 1e308, 1600, 3_000_001];
const ODD_TEXTS = ['', ' ', 'image/heic', 'IMAGE/JPEG; q=1', 'video/mp4', 'audio/ogg;codecs=opus', 'a'.repeat(300), '<b>x</b>', 'data:image/png;base64,', '\u202e', 'x.pdf'];

function descriptor(next: () => number): MediaDescriptor {
  const pick = <T,>(list: readonly T[]) => list[Math.floor(next() * list.length)];
  const maybe = <T,>(value: () => T) => (next() < 0.5 ? value() : undefined);
  const anything = () => pick<unknown>([pick(ODD_NUMBERS), pick(ODD_TEXTS), null, [], {}, true]);
  // Mostly well-typed, sometimes not at all: the page must not trust the shape.
  const num = () => (next() < 0.8 ? pick(ODD_NUMBERS) : anything()) as number;
  const text = () => (next() < 0.8 ? pick(ODD_TEXTS) : anything()) as string;
  return {
    mime: text(),
    size: num(),
    name: maybe(text),
    width: maybe(num),
    height: maybe(num),
    duration: maybe(num),
    thumbnail: maybe(text),
    placeholder: maybe(text),
    waveform: maybe(() => Array.from({ length: Math.floor(next() * 60) }, num)),
    doc: maybe(() => ({ kind: pick(['pdf', 'docx', 'pptx'] as const), pages: next() < 0.5 ? null : num(), title: next() < 0.5 ? null : text() })),
    version: maybe(num),
    note: maybe(() => next() < 0.5),
  };
}

function uploadState(next: () => number): UploadState | null {
  if (next() < 0.5) return null;
  const pick = <T,>(list: readonly T[]) => list[Math.floor(next() * list.length)];
  return {
    id: 'u1',
    status: pick(['queued', 'uploading', 'sending', 'failed'] as const),
    progress: pick(ODD_NUMBERS),
    error: pick([null, ...ODD_TEXTS]),
    errorCode: pick([null, '', 'missing_file', 'too_large', 'slow_connection', 'other']),
    canSendSmaller: next() < 0.5,
  };
}

describe('media tiles over generated descriptors', () => {
  it('render every kind without throwing or showing NaN and undefined', async () => {
    fakeCore.answer('openMedia', async () => ({ handle: 'h', url: 'velna-media://localhost/x', mode: 'blob' }));
    const next = random(20261213);
    for (let round = 0; round < 300; round++) {
      const media = descriptor(next);
      const kind = (['photo', 'video', 'voice', 'file'] as const)[round % 4];
      const row: DisplayMessage = { ...mediaRow(`m${round}`, kind, media), upload: uploadState(next) };
      const where = `round ${round}: ${JSON.stringify(row.content)}`;
      const view = render(<MediaTile message={row} content={row.content as MediaContent} caption={null} onOpen={() => undefined} />);
      await act(async () => undefined);
      expect(view.container.textContent, where).not.toMatch(/NaN|undefined|Infinity/);
      view.unmount();

      const read = readDescriptor(media);
      expect([typeof read.mime, Number.isFinite(read.size) && read.size >= 0], where).toEqual(['string', true]);
      for (const key of ['width', 'height', 'duration'] as const) expect(read[key] === undefined || read[key]! > 0, where).toBe(true);
      for (const key of ['thumbnail', 'placeholder'] as const) expect(read[key] === undefined || read[key]!.startsWith('data:image/'), where).toBe(true);
      expect(read.version === undefined || typeof read.version === 'number', where).toBe(true);

      const bars = waveformBars(read.waveform);
      expect(bars.length, where).toBe(40);
      expect(bars.every((bar) => bar >= 4 && bar <= 100), where).toBe(true);
      expect(clockTime(read.duration ?? 0), where).toMatch(/^\d+:\d\d(:\d\d)?$/);
      expect(humanSize(read.size), where).toMatch(/^\d+(\.\d)? (B|KB|MB|GB)$/);
      expect(typeof loadsFullPicture({ media: read, posterOnly: false, local: false, width: read.width ?? 0, pixelRatio: 2 }), where).toBe('boolean');
      if (row.upload) expect(failedSendLabel(row.upload, next() < 0.5), where).toMatch(/^Not sent\. /);
    }
  });
});
