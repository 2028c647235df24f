import { describe, expect, it } from 'vitest';
import { createHost } from './commands';
import { failure, fakeHost, jsonAnswer, jsonOf, rawAnswer, type Received } from './fake-host';
import { accountPrefix, createHostSpoolStore, SHORTER, SPOOL_PIECE_BYTES, TOO_MUCH, uploadSpool } from './spool-store';
import { createBridge } from './transport';

const MiB = 1024 * 1024;

/** A host keeping spool files in memory, the way the spool commands behave. */
function spoolHost(answers: Record<string, (r: Received) => Response | undefined> = {}) {
  const files = new Map<string, Uint8Array>();
  const host = fakeHost((r) => {
    const special = answers[r.command]?.(r);
    if (special) return special;
    const args = r.contentType === 'application/json' ? (jsonOf(r.body) as Record<string, number & string>) : {};
    switch (r.command) {
      case 'spool_write': {
        const id = r.headers.get('x-velna-id')!;
        const offset = Number(r.headers.get('x-velna-offset'));
        const old = offset === 0 ? new Uint8Array(0) : files.get(id)!;
        const next = new Uint8Array(Math.max(old.length, offset + r.body.length));
        next.set(old);
        next.set(r.body, offset);
        files.set(id, next);
        return jsonAnswer(null);
      }
      case 'spool_size':
        return jsonAnswer(files.get(args.id)?.length ?? null);
      case 'spool_read':
        return rawAnswer(files.get(args.id)!.slice(args.start, args.end));
      case 'spool_delete':
        files.delete(args.id);
        return jsonAnswer(null);
      case 'spool_ids':
        return jsonAnswer([...files.keys()].sort());
    }
    return failure(500, 'unexpected');
  });
  const hostApi = createHost(createBridge(host.fetcher));
  const calls = (command: string) => host.received.filter((r) => r.command === command);
  return { host, hostApi, files, calls, store: createHostSpoolStore(hostApi) };
}

function filled(length: number, seed = 0) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = (i * 13 + seed) & 0xff;
  return bytes;
}

describe('host spool store', () => {
  it.each([
    { size: 0, offsets: [0], reported: [0] },
    { size: 5, offsets: [0], reported: [5] },
    { size: 8 * MiB, offsets: [0], reported: [8 * MiB] },
    { size: 8 * MiB + 1, offsets: [0, 8 * MiB], reported: [8 * MiB, 8 * MiB + 1] },
    { size: 20 * MiB, offsets: [0, 8 * MiB, 16 * MiB], reported: [8 * MiB, 16 * MiB, 20 * MiB] },
  ])('puts $size bytes in raw writes at $offsets, reporting $reported, and reads them back', async ({ size, offsets, reported }) => {
    const { store, files, calls } = spoolHost();
    files.set('a-1', filled(3));
    const bytes = filled(size);
    const written: number[] = [];
    expect(await store.put('a-1', new Blob([bytes]), (n) => written.push(n))).toBe(true);
    expect(written).toEqual(reported);

    const writes = calls('spool_write');
    expect(writes.map((r) => [r.headers.get('x-velna-id'), r.headers.get('x-velna-offset')])).toEqual(
      offsets.map((offset) => ['a-1', String(offset)]),
    );
    expect(writes.every((r) => r.contentType === 'application/octet-stream')).toBe(true);
    expect(Buffer.from(files.get('a-1')!).equals(bytes)).toBe(true);

    const source = (await store.open('a-1'))!;
    expect(source.size).toBe(size);
    expect(Buffer.from(await source.read(0, size)).equals(bytes)).toBe(true);
  });

  it('removes what it wrote when a write fails, and answers false', async () => {
    const { store, files, calls } = spoolHost({
      spool_write: (r) =>
        r.headers.get('x-velna-offset') === '0' ? undefined : failure(500, 'Velna could not keep the file: No space left on device'),
    });
    expect(await store.put('b', new Blob([filled(9 * MiB)]))).toBe(false);
    expect(calls('spool_delete').map((r) => jsonOf(r.body))).toEqual([{ id: 'b' }]);
    expect(files.has('b')).toBe(false);
  });

  it('answers false even when the clean-up fails too', async () => {
    const { store } = spoolHost({
      spool_write: () => failure(500, 'That file is not in the upload queue.'),
      spool_delete: () => failure(500, 'That file is not in the upload queue.'),
    });
    expect(await store.put('bad_id', new Blob([filled(1)]))).toBe(false);
  });

  it('reads a range in pieces of at most 8 MiB, in order', async () => {
    const { store, files, calls } = spoolHost();
    const bytes = filled(20 * MiB);
    files.set('c', bytes);
    const source = (await store.open('c'))!;
    const start = 3;
    const end = 19 * MiB + 7;
    expect(Buffer.from(await source.read(start, end)).equals(bytes.subarray(start, end))).toBe(true);
    expect(calls('spool_read').map((r) => jsonOf(r.body))).toEqual([
      { id: 'c', start, end: start + SPOOL_PIECE_BYTES },
      { id: 'c', start: start + SPOOL_PIECE_BYTES, end: start + 2 * SPOOL_PIECE_BYTES },
      { id: 'c', start: start + 2 * SPOOL_PIECE_BYTES, end },
    ]);
    expect(await source.read(5, 5)).toEqual(new Uint8Array(0));
  });

  it.each([
    { reply: () => jsonAnswer([1, 2, 3]), result: [1, 2, 3] },
    { reply: () => rawAnswer(Uint8Array.of(1, 2)), result: SHORTER },
    { reply: () => jsonAnswer([1, 2, 300]), result: SHORTER },
    { reply: () => jsonAnswer({ bytes: 3 }), result: SHORTER },
    { reply: () => failure(500, 'This file is no longer on this device.'), result: 'This file is no longer on this device.' },
  ])('takes a read reply of $result', async ({ reply, result }) => {
    const { store, files } = spoolHost({ spool_read: reply });
    files.set('d', filled(3));
    const reading = (await store.open('d'))!.read(0, 3);
    if (Array.isArray(result)) expect(await reading).toEqual(Uint8Array.from(result));
    else await expect(reading).rejects.toBe(result);
  });

  it.each([
    [2, 1],
    [-1, 2],
    [0.5, 2],
  ])('refuses to read from %d to %d', async (start, end) => {
    const { store, files, calls } = spoolHost();
    files.set('e', filled(3));
    await expect((await store.open('e'))!.read(start, end)).rejects.toBe(TOO_MUCH);
    expect(calls('spool_read')).toEqual([]);
  });

  it.each([
    { answer: () => jsonAnswer(null) },
    { answer: () => jsonAnswer(-1) },
    { answer: () => jsonAnswer('12') },
    { answer: () => failure(500, 'Velna cannot find its data folder.') },
  ])('opens as absent when the size is $answer', async ({ answer }) => {
    const { store } = spoolHost({ spool_size: answer });
    expect(await store.open('f')).toBeNull();
  });
});

describe('account spool', () => {
  it.each([
    ['@alice:example.org', 'aliceexampleorg-'],
    ['a_b-c.d', 'abcd-'],
    ['0123456789abcdefXYZ', '0123456789abcdef-'],
    ['', '-'],
  ])('marks the ids of %s with %s', (userId, prefix) => {
    expect(accountPrefix(userId)).toBe(prefix);
  });

  it('keeps two accounts apart on one host', async () => {
    const { hostApi, files } = spoolHost();
    const alice = uploadSpool(hostApi, '@alice:test');
    const bob = uploadSpool(hostApi, '@bob:test');
    const written: number[] = [];
    await alice.put('q1', new Blob([filled(4, 1)]), (n) => written.push(n));
    expect(written).toEqual([4]);
    await bob.put('q1', new Blob([filled(4, 2)]));
    await bob.put('q2', new Blob([filled(1)]));
    files.set('stray', filled(1));

    expect([...files.keys()].sort()).toEqual(['alicetest-q1', 'bobtest-q1', 'bobtest-q2', 'stray']);
    expect(await alice.ids()).toEqual(['q1']);
    expect(await bob.ids()).toEqual(['q1', 'q2']);
    expect(await (await alice.open('q1'))!.read(0, 4)).toEqual(filled(4, 1));
    expect(await alice.open('q2')).toBeNull();

    await alice.delete('q1');
    expect(await alice.ids()).toEqual([]);
    expect(await bob.ids()).toEqual(['q1', 'q2']);
  });
});
