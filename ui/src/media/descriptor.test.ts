import { describe, expect, it } from 'vitest';
import { readDescriptor } from './descriptor';
import { readableVersion } from './rules';

describe('reading a descriptor', () => {
  it.each([
    ['keeps a well-formed one', { mime: 'image/png', size: 5, name: 'a.png', width: 2, height: 3, thumbnail: 'data:image/webp;base64,AA' }, { mime: 'image/png', size: 5, name: 'a.png', width: 2, height: 3, thumbnail: 'data:image/webp;base64,AA' }],
    ['drops pictures from elsewhere', { mime: 'image/png', size: 5, thumbnail: 'https://tracker.example/t.png', placeholder: 'data:text/html,<b>' }, { mime: 'image/png', size: 5 }],
    ['drops sizes that are not sizes', { mime: 7, size: -4, width: 0, height: 'tall', duration: Number.NaN }, { mime: '', size: 0 }],
    ['keeps only numbers of a waveform', { mime: '', size: 1, waveform: [1, 'x', null, 2] }, { mime: '', size: 1, waveform: [1, 2] }],
    ['reads a document summary', { mime: '', size: 1, doc: { kind: 'pdf', pages: 3.7, title: 4 } }, { mime: '', size: 1, doc: { kind: 'pdf', pages: 3, title: null } }],
    ['drops an unknown document kind', { mime: '', size: 1, doc: { kind: 'exe', pages: 1 } }, { mime: '', size: 1 }],
  ])('%s', (_, raw, read) => {
    expect(readDescriptor(raw)).toEqual(read);
  });

  it.each([
    [{ mime: '', size: 1 }, true],
    [{ mime: '', size: 1, version: 3 }, true],
    [{ mime: '', size: 1, version: '2' }, false],
    [{ mime: '', size: 1, version: null }, false],
  ])('a version in %j stays readable: %s', (raw, readable) => {
    expect(readableVersion(readDescriptor(raw).version)).toBe(readable);
  });
});
