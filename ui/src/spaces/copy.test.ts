// @vitest-environment jsdom
import { afterEach, expect, it, vi } from 'vitest';
import { copyText } from './copy';

afterEach(() => vi.restoreAllMocks());

// jsdom has no editing commands; the test gives the document one that reports what was selected.
function selectionCopy(works: boolean) {
  const copied: string[] = [];
  Object.assign(document, {
    execCommand: vi.fn(() => {
      copied.push(document.querySelector('textarea')?.value ?? '');
      return works;
    }),
  });
  return copied;
}

it('uses the clipboard function when there is one', async () => {
  const copied = selectionCopy(true);
  const writeText = vi.fn(async () => {});
  await copyText('https://velna.example/spaces/join/k9', { writeText });
  expect(writeText).toHaveBeenCalledWith('https://velna.example/spaces/join/k9');
  expect(copied).toEqual([]);
});

it.each([
  ['absent', undefined],
  ['refused', { writeText: () => Promise.reject(new Error('not allowed')) }],
])('copies by selection when the clipboard function is %s, leaving nothing behind', async (_, clipboard) => {
  const copied = selectionCopy(true);
  await copyText('k9', clipboard);
  expect(copied).toEqual(['k9']);
  expect(document.querySelector('textarea')).toBeNull();
});

it('fails when nothing could copy the text', async () => {
  selectionCopy(false);
  await expect(copyText('k9', undefined)).rejects.toThrow('The link could not be copied.');
  expect(document.querySelector('textarea')).toBeNull();
});
