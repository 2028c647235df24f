import { afterEach, describe, expect, it, vi } from 'vitest';
import { readOpened, TooLarge } from './read-opened';

const FILE = Uint8Array.from({ length: 100 }, (_, i) => i);

/** An address that answers at most `cap` bytes at a time, as the program's does for large files. */
function serve(cap: number, lie: (start: number, end: number) => string = (start, end) => `bytes ${start}-${end}/${FILE.length}`) {
  const asked: (string | null)[] = [];
  vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
    const range = (init.headers as Record<string, string>).Range ?? null;
    asked.push(range);
    const start = range ? Number(/^bytes=(\d+)-$/.exec(range)![1]) : 0;
    const end = Math.min(FILE.length, start + cap) - 1;
    if (start === 0 && end === FILE.length - 1) return new Response(FILE.slice());
    return new Response(FILE.slice(start, end + 1), { status: 206, headers: { 'Content-Range': lie(start, end) } });
  });
  return asked;
}

afterEach(() => vi.unstubAllGlobals());

describe('readOpened', () => {
  it('reads a file the address answers whole', async () => {
    const asked = serve(1000);
    expect(await readOpened('velna-media://x', 100)).toEqual(FILE);
    expect(asked).toEqual([null]);
  });

  it('asks for the rest where each capped answer ended', async () => {
    const asked = serve(40);
    expect(await readOpened('velna-media://x', 100)).toEqual(FILE);
    expect(asked).toEqual([null, 'bytes=40-', 'bytes=80-']);
  });

  it.each([
    ['the whole file is over the limit', 1000, 99, TooLarge],
    ['the announced total is over the limit', 40, 99, TooLarge],
  ])('stops when %s', async (_, cap, limit, kind) => {
    serve(cap);
    await expect(readOpened('velna-media://x', limit)).rejects.toBeInstanceOf(kind);
  });

  it.each([
    ['a range from elsewhere', (start: number, end: number) => `bytes ${start + 1}-${end}/100`],
    ['no range', () => ''],
    ['a range that never moves on', () => 'bytes 0-0/100'],
  ])('fails on %s', async (_, lie) => {
    serve(40, lie);
    await expect(readOpened('velna-media://x', 1000)).rejects.toThrow();
  });

  it('fails on the whole file where the rest was asked for', async () => {
    let asked = 0;
    vi.stubGlobal('fetch', async () =>
      asked++ ? new Response(FILE.slice()) : new Response(FILE.slice(0, 40), { status: 206, headers: { 'Content-Range': 'bytes 0-39/100' } }),
    );
    await expect(readOpened('velna-media://x', 1000)).rejects.toThrow('The file came in the wrong order.');
  });

  it('fails on a refusal', async () => {
    vi.stubGlobal('fetch', async () => new Response(null, { status: 404 }));
    await expect(readOpened('velna-media://x', 1000)).rejects.toThrow('The file could not be read (404).');
  });
});
