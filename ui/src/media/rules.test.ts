import { describe, expect, it } from 'vitest';
import type { MediaDescriptor } from '../core/surface.gen';
import { loadsFullPicture, opensAhead, readableVersion, type TileFacts } from './rules';

const both: MediaDescriptor = { mime: 'image/jpeg', size: 200_000, placeholder: 'data:image/jpeg;base64,AA==', thumbnail: 'data:image/webp;base64,AA==' };
const tile = (patch: Partial<TileFacts> = {}, media: Partial<MediaDescriptor> = {}): TileFacts => ({
  media: { ...both, ...media },
  posterOnly: false,
  local: false,
  width: 300,
  pixelRatio: 2,
  ...patch,
});

describe('when a tile loads the full picture', () => {
  it.each([
    ['a wide tile of a small photo', tile(), true],
    ['a tile too narrow for its thumbnail to look coarse', tile({ width: 160, pixelRatio: 2 }), false],
    ['exactly 320 device pixels', tile({ width: 320, pixelRatio: 1 }), false],
    ['a pixel ratio above 3 counts as 3', tile({ width: 100, pixelRatio: 4 }), false],
    ['no pixel ratio counts as 1', tile({ width: 321, pixelRatio: 0 }), true],
    ['a poster-only tile', tile({ posterOnly: true }), false],
    ['a poster-only tile without previews', tile({ posterOnly: true }, { placeholder: undefined, thumbnail: undefined }), false],
    ['version 4', tile({}, { version: 4 }), false],
    ['version 4 without previews', tile({}, { version: 4, placeholder: undefined, thumbnail: undefined }), false],
    ['a thumbnail alone', tile({ width: 10 }, { placeholder: undefined }), true],
    ['a placeholder alone', tile({ width: 10 }, { thumbnail: undefined }), true],
    ['a HEIC photo with previews', tile({}, { mime: 'image/heic' }), false],
    ['a HEIF photo with previews', tile({}, { mime: 'IMAGE/HEIF' }), false],
    ['a HEIC photo without previews', tile({}, { mime: 'image/heic', thumbnail: undefined }), true],
    ['3,000,000 bytes', tile({}, { size: 3_000_000 }), true],
    ['3,000,001 bytes', tile({}, { size: 3_000_001 }), false],
    ['a large file still on this device', tile({ local: true }, { size: 9_000_000 }), true],
  ])('%s: %s', (_, facts, loads) => {
    expect(loadsFullPicture(facts)).toBe(loads);
  });
});

describe('readable versions and opening ahead', () => {
  it.each([
    [undefined, true],
    [1, true],
    [2, true],
    [3, true],
    [0, false],
    [4, false],
    [2.5, false],
  ])('version %s readable: %s', (version, readable) => {
    expect(readableVersion(version)).toBe(readable);
  });

  it.each([
    ['photo', {}, false, true],
    ['photo', { size: 26_214_400 }, false, true],
    ['photo', { size: 26_214_401 }, false, false],
    ['photo', { version: 9 }, false, false],
    ['photo', {}, true, false],
    ['video', {}, false, false],
  ] as const)('a %s %j (local %s) opens ahead: %s', (kind, media, local, ahead) => {
    expect(opensAhead(kind, { ...both, ...media }, local)).toBe(ahead);
  });
});
