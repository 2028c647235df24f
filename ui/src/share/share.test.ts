import { describe, expect, it } from 'vitest';
import { combinedText, hasShareSheet, share, shareOnWeb, type WebSharing } from './share';

const U = 'https://velna.chat/j/abc';
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15';
const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)';

/** A navigator whose share function behaves as told and whose clipboard records what it got. */
function web(shareWith?: () => Promise<void>) {
  const copied: string[] = [];
  const shared: unknown[] = [];
  const sharing: WebSharing = {
    share: shareWith
      ? (data) => {
          shared.push(data);
          return shareWith();
        }
      : undefined,
    clipboard: { writeText: async (text) => void copied.push(text) },
  };
  return { sharing, copied, shared };
}

const named = (name: string) => Object.assign(new Error(name), { name });

describe('share', () => {
  it.each([
    ['Join me', U, `Join me ${U}`],
    [`Join me at ${U}`, U, `Join me at ${U}`],
    ['Join me', null, 'Join me'],
    ['Join me', '', 'Join me'],
  ])('combinedText(%o, %o) is %o', (text, url, expected) => {
    expect(combinedText(text, url)).toBe(expected);
  });

  it.each([
    [LINUX, false],
    [MAC, true],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', true],
    ['', false],
  ])('hasShareSheet(%o) is %o', (agent, expected) => {
    expect(hasShareSheet(agent)).toBe(expected);
  });

  it.each<[string, (() => Promise<void>) | undefined, string, unknown[], string[]]>([
    ['no web share: copied', undefined, 'copied', [], [`Join me ${U}`]],
    ['web share works', async () => undefined, 'shared', [{ text: 'Join me', url: U }], []],
    ['user cancels', () => Promise.reject(named('AbortError')), 'cancelled', [{ text: 'Join me', url: U }], []],
    ['web share refuses', () => Promise.reject(named('NotAllowedError')), 'copied', [{ text: 'Join me', url: U }], [`Join me ${U}`]],
  ])('the web fallback: %s', async (_, shareWith, result, shared, copied) => {
    const page = web(shareWith);
    await expect(shareOnWeb(page.sharing, 'Join me', U)).resolves.toBe(result);
    expect(page.shared).toEqual(shared);
    expect(page.copied).toEqual(copied);
  });

  it('the web fallback shares a text without a link as text alone', async () => {
    const page = web(async () => undefined);
    await shareOnWeb(page.sharing, 'Hello', null);
    expect(page.shared).toEqual([{ text: 'Hello' }]);
  });

  it('on Linux never calls the host and falls back to the web', async () => {
    const calls: unknown[] = [];
    const host = { share: async (args: unknown) => (calls.push(args), true) };
    const page = web();
    await expect(share({ host, web: page.sharing, userAgent: LINUX }, 'Join me', U)).resolves.toBe('copied');
    expect(calls).toEqual([]);
    expect(page.copied).toEqual([`Join me ${U}`]);
  });

  it.each<[string, () => Promise<boolean>, string]>([
    ['sheet shared', async () => true, 'shared'],
    ['sheet dismissed', async () => false, 'cancelled'],
    ['sheet failed', () => Promise.reject('unsupported'), 'copied'],
  ])('with a system sheet: %s', async (_, answer, result) => {
    const calls: unknown[] = [];
    const host = { share: (args: unknown) => (calls.push(args), answer()) };
    const page = web();
    const from = { x: 1, y: 2, width: 30, height: 40 };
    await expect(share({ host, web: page.sharing, userAgent: MAC }, 'Join me', U, { title: 'Velna', from })).resolves.toBe(
      result,
    );
    expect(calls).toEqual([{ text: 'Join me', url: U, title: 'Velna', anchor: from }]);
  });
});
