import { describe, expect, it } from 'vitest';
import { createHost } from './commands';
import { failure, fakeHost, jsonAnswer, jsonOf, type Received } from './fake-host';
import {
  createSaveSinks,
  INCOMPLETE,
  pipeToSink,
  SAVE_FAILED,
  SAVE_PIECE_BYTES,
  SAVE_STOPPED,
  saveFailureMessage,
  SAVING_STOPPED,
  suggestedSaveName,
  type SaveSink,
} from './save-sink';
import { createBridge } from './transport';

const ID = '0123456789abcdef0123456789abcdef';
const MiB = 1024 * 1024;
const request = { name: 'a.txt', mime: 'text/plain', size: 0, kind: 'file', target: 'device' as const };

/** A host answering the save commands, with `answers` overriding some of them. */
function saveHost(answers: Record<string, (r: Received) => Response> = {}) {
  const host = fakeHost((r) => answers[r.command]?.(r) ?? jsonAnswer(r.command === 'save_begin' ? ID : null));
  const sinks = createSaveSinks(createHost(createBridge(host.fetcher)));
  const calls = (command: string) => host.received.filter((r) => r.command === command);
  const writes = () =>
    calls('save_write').map((r) => [r.headers.get('x-velna-save'), Number(r.headers.get('x-velna-offset')), r.body.length]);
  return { host, sinks, calls, writes };
}

const open = async (sinks: ReturnType<typeof saveHost>['sinks']) => (await sinks.openSaveSink(request))!;
function filled(length: number, seed = 0) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = (i * 7 + seed) & 0xff;
  return bytes;
}

describe('save sink', () => {
  it('offers the device as its one target', () => {
    expect(saveHost().sinks.saveTargets()).toEqual(['device']);
  });

  it('asks for a place with the suggested name, and gives null when the user cancels', async () => {
    const { sinks, host, calls } = saveHost({ save_begin: () => jsonAnswer(null) });
    expect(await sinks.openSaveSink(request)).toBeNull();
    expect(jsonOf(calls('save_begin')[0].body)).toEqual({ name: 'a.txt' });
    expect(host.commands()).toEqual(['save_begin']);
  });

  it.each([
    { writes: [], pieces: [] },
    { writes: [10], pieces: [[0, 10]] },
    { writes: [4 * MiB], pieces: [[0, 4 * MiB]] },
    { writes: [3 * MiB, 3 * MiB], pieces: [[0, 4 * MiB], [4 * MiB, 2 * MiB]] },
    { writes: [1, 9 * MiB], pieces: [[0, 4 * MiB], [4 * MiB, 4 * MiB], [8 * MiB, MiB + 1]] },
  ])('gathers writes of $writes into pieces of 4 MiB at their offsets', async ({ writes, pieces }) => {
    const { sinks, calls, writes: sent } = saveHost();
    const sink = await open(sinks);
    for (const length of writes) await sink.write(filled(length));
    expect(await sink.close()).toBe(true);

    const total = writes.reduce((a, b) => a + b, 0);
    expect(sent()).toEqual(pieces.map(([offset, length]) => [ID, offset, length]));
    expect(calls('save_write').every((r) => r.contentType === 'application/octet-stream')).toBe(true);
    expect(calls('save_finish').map((r) => jsonOf(r.body))).toEqual([{ id: ID, size: total }]);
  });

  it('sends the bytes in order and unchanged, also when the caller does not wait', async () => {
    const { sinks, calls } = saveHost();
    const sink = await open(sinks);
    const parts = [0, 1, 2].map((seed) => filled(3 * MiB, seed));
    for (const part of parts) void sink.write(part);
    await sink.close();
    const sent = Buffer.concat(calls('save_write').map((r) => r.body));
    expect(sent.equals(Buffer.concat(parts))).toBe(true);
  });

  it('passes the host text of a failed write on', async () => {
    const { sinks } = saveHost({ save_write: () => failure(500, 'Files can be up to 2 GB.') });
    const sink = await open(sinks);
    await expect(sink.write(filled(SAVE_PIECE_BYTES))).rejects.toBe('Files can be up to 2 GB.');
  });

  it('drops unsent bytes on abort, never rejects, and takes no more writes', async () => {
    const { sinks, calls, host } = saveHost({ save_abort: () => failure(500, 'gone') });
    const sink = await open(sinks);
    await sink.write(filled(100));
    await expect(sink.abort()).resolves.toBeUndefined();
    expect(calls('save_abort').map((r) => jsonOf(r.body))).toEqual([{ id: ID }]);
    await expect(sink.write(filled(SAVE_PIECE_BYTES))).rejects.toBe(SAVE_STOPPED);
    await expect(sink.close()).rejects.toBe(SAVE_STOPPED);
    expect(host.commands()).toEqual(['save_begin', 'save_abort']);
  });
});

/** A sink that records what it is told. */
function recordingSink(failWrite?: unknown) {
  const log: string[] = [];
  const sink: SaveSink = {
    async write(bytes) {
      if (failWrite !== undefined) throw failWrite;
      log.push(`write ${bytes.length}`);
    },
    async close() {
      log.push('close');
      return true;
    },
    async abort() {
      log.push('abort');
      throw new Error('ignored');
    },
  };
  return { sink, log };
}

function streamOf(chunks: number[], { hang = false } = {}) {
  let cancelled: unknown = null;
  const stream = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const length of chunks) controller.enqueue(new Uint8Array(length));
      if (!hang) controller.close();
    },
    cancel(reason) {
      cancelled = reason;
    },
  });
  return { stream, cancelled: () => cancelled };
}

describe('pipe into a sink', () => {
  it('writes every non-empty chunk, reports progress, and closes', async () => {
    const { sink, log } = recordingSink();
    const progress: [number, number][] = [];
    await pipeToSink(streamOf([3, 0, 5]).stream, 8, sink, { onProgress: (done, total) => progress.push([done, total]) });
    expect(log).toEqual(['write 3', 'write 5', 'close']);
    expect(progress).toEqual([[0, 8], [3, 8], [8, 8]]);
  });

  it.each([
    { chunks: [3, 6], more: true },
    { chunks: [3], more: false },
  ])('fails a stream of $chunks for a size of 8 as incomplete', async ({ chunks, more }) => {
    const { sink, log } = recordingSink();
    const { stream, cancelled } = streamOf(chunks, { hang: more });
    await expect(pipeToSink(stream, 8, sink)).rejects.toThrow(INCOMPLETE);
    expect(log).toEqual(['write 3', 'abort']);
    // A source that has ended needs no cancelling.
    expect(cancelled()).toEqual(more ? new Error(INCOMPLETE) : null);
  });

  it('aborts the sink and cancels the source when the sink fails', async () => {
    const { sink, log } = recordingSink('Velna could not save the file: No space left on device');
    const { stream, cancelled } = streamOf([4], { hang: true });
    await expect(pipeToSink(stream, 8, sink)).rejects.toBe('Velna could not save the file: No space left on device');
    expect(log).toEqual(['abort']);
    expect(cancelled()).toBe('Velna could not save the file: No space left on device');
  });

  it.each([{ before: true }, { before: false }])('stops with "Saving stopped." on abort (before: $before)', async ({ before }) => {
    const { sink, log } = recordingSink();
    const { stream, cancelled } = streamOf([4], { hang: true });
    const controller = new AbortController();
    if (before) controller.abort();
    const piping = pipeToSink(stream, 8, sink, {
      signal: controller.signal,
      onProgress: (done) => done === 4 && controller.abort(),
    });
    await expect(piping).rejects.toMatchObject({ name: 'AbortError', message: SAVING_STOPPED });
    expect(log.at(-1)).toBe('abort');
    expect(log).not.toContain('close');
    expect(cancelled()).toMatchObject({ message: SAVING_STOPPED });
  });
});

describe('save names and messages', () => {
  it.each([
    [undefined, 'Velna file'],
    [{ name: 'Report.pdf', mime: 'application/pdf' }, 'Report.pdf'],
    [{ mime: 'image/jpeg' }, 'Velna photo.jpg'],
    [{ mime: 'video/quicktime' }, 'Velna video.mov'],
    [{ mime: 'video/mp4; codecs="avc1"' }, 'Velna video.mp4'],
    [{ mime: 'audio/ogg' }, 'Velna file.ogg'],
    [{ mime: 'application/' }, 'Velna file.bin'],
    [{ mime: '' }, 'Velna file.bin'],
    [{ name: '', mime: 'image/png' }, 'Velna photo.png'],
  ])('suggests a name for %j: %s', (media, name) => {
    expect(suggestedSaveName(media)).toBe(name);
  });

  it.each([
    ['That save has stopped.', 'That save has stopped.'],
    [new Error(INCOMPLETE), INCOMPLETE],
    [new Error(''), SAVE_FAILED],
    ['', SAVE_FAILED],
    [undefined, SAVE_FAILED],
  ])('shows a failure of %j as %s', (failureValue, message) => {
    expect(saveFailureMessage(failureValue)).toBe(message);
  });
});
