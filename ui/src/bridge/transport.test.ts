import { describe, expect, it } from 'vitest';
import { failure, fakeHost, jsonAnswer, jsonOf, rawAnswer, text, type Received } from './fake-host';
import { createBridge, NO_ANSWER } from './transport';

const bytes = (...values: number[]) => new Uint8Array(values);

describe('invoke', () => {
  it('sends named arguments as JSON to the command address', async () => {
    const host = fakeHost(() => jsonAnswer(null));
    const { invoke } = createBridge(host.fetcher);

    await invoke('set_in_call', { inCall: true });
    await invoke('stop_ring');

    expect(host.received.map((r) => [r.command, r.contentType, jsonOf(r.body)])).toEqual([
      ['set_in_call', 'application/json', { inCall: true }],
      ['stop_ring', 'application/json', {}],
    ]);
  });

  it.each([
    ['a Uint8Array', bytes(0, 7, 255)],
    ['an ArrayBuffer', bytes(0, 7, 255).buffer],
  ])('sends %s raw with its headers in decimal', async (_, payload) => {
    const host = fakeHost(() => jsonAnswer(null));
    await createBridge(host.fetcher).invoke('save_write', payload, { 'x-velna-save': 's1', 'x-velna-offset': 4194304 });

    const [request] = host.received;
    expect(request.contentType).toBe('application/octet-stream');
    expect([...request.body]).toEqual([0, 7, 255]);
    expect(request.headers.get('x-velna-save')).toBe('s1');
    expect(request.headers.get('x-velna-offset')).toBe('4194304');
  });

  it.each<[string, () => Response, unknown]>([
    ['a JSON value', () => jsonAnswer({ ids: ['a', 'b'], n: 2 }), { ids: ['a', 'b'], n: 2 }],
    ['JSON null', () => jsonAnswer(null), null],
    [
      'JSON with a charset',
      () => new Response('[1]', { headers: { 'Content-Type': 'application/json; charset=utf-8' } }),
      [1],
    ],
  ])('resolves with %s', async (_, answer, expected) => {
    const host = fakeHost(answer);
    await expect(createBridge(host.fetcher).invoke('any')).resolves.toEqual(expected);
  });

  it('resolves with an ArrayBuffer when the answer is not JSON', async () => {
    const host = fakeHost(() => rawAnswer(bytes(1, 2, 3)));
    const answer = await createBridge(host.fetcher).invoke('spool_read', { id: 'x', start: 0, end: 3 });
    expect(answer).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(answer as ArrayBuffer)]).toEqual([1, 2, 3]);
  });

  it.each([400, 404, 500])('rejects status %i with the plain failure text', async (status) => {
    const host = fakeHost(() => failure(status, 'That save has stopped.'));
    // toBe on a string: an Error wrapping the text would not match.
    await expect(createBridge(host.fetcher).invoke('save_finish', { id: 's', size: 1 })).rejects.toBe(
      'That save has stopped.',
    );
  });

  it('rejects with the no-answer text when the call itself fails', async () => {
    const bridge = createBridge(() => Promise.reject(new TypeError('Load failed')));
    await expect(bridge.invoke('secret_get', { key: 'k' })).rejects.toBe(NO_ANSWER);
  });
});

/** A host whose channel answers come from a queue of responses, one per pull; a function in
 * the queue is awaited first so a test can hold a pull back. */
function channelHost(messages: (Response | (() => Promise<Response>))[]) {
  return fakeHost(async (request: Received) => {
    if (request.command === '__channel_close') return jsonAnswer(null);
    if (request.command !== '__channel_next') return jsonAnswer(null);
    const next = messages.shift();
    if (next === undefined) throw new Error('pulled past the end');
    return typeof next === 'function' ? next() : next;
  });
}

const json = (value: unknown) => jsonAnswer(value, { 'x-velna-channel': 'json' });
const raw = (...values: number[]) => rawAnswer(bytes(...values), { 'x-velna-channel': 'raw' });
const closed = () => new Response(null, { headers: { 'x-velna-channel': 'closed' } });

describe('channel', () => {
  it('numbers channels from 1 upwards', () => {
    const bridge = createBridge(channelHost([closed(), closed()]).fetcher);
    expect([bridge.channel(() => {}).id, bridge.channel(() => {}).id]).toEqual([1, 2]);
  });

  it('delivers messages in order until the host closes the channel', async () => {
    const host = channelHost([json({ a: 1 }), raw(9, 8), json(null), json('end'), closed()]);
    const seen: unknown[] = [];
    const channel = createBridge(host.fetcher).channel((message) =>
      seen.push(message instanceof ArrayBuffer ? ['bytes', ...new Uint8Array(message)] : message),
    );

    await channel.ended;

    expect(seen).toEqual([{ a: 1 }, ['bytes', 9, 8], null, 'end']);
    expect(host.commands()).toEqual(Array(5).fill('__channel_next'));
    expect(host.received.every((r) => text(r.body) === JSON.stringify({ id: channel.id }))).toBe(true);
  });

  it('close() stops pulling, drops the message in flight and tells the host', async () => {
    let release!: (response: Response) => void;
    const held = new Promise<Response>((resolve) => (release = resolve));
    const host = channelHost([json('first'), () => held]);
    const seen: unknown[] = [];
    const channel = createBridge(host.fetcher).channel((message) => seen.push(message));

    await expect.poll(() => host.commands().length).toBe(2);
    channel.close();
    release(json('second'));
    await channel.ended;

    expect(seen).toEqual(['first']);
    expect(host.commands()).toEqual(['__channel_next', '__channel_next', '__channel_close']);
    expect(jsonOf(host.received[2].body)).toEqual({ id: channel.id });
  });

  it('ignores a failure of the close call', async () => {
    const host = fakeHost(() => failure(500, 'no such channel'));
    const channel = createBridge(host.fetcher).channel(() => {});
    channel.close();
    await channel.ended;
    await expect.poll(() => host.commands()).toEqual(['__channel_close']);
  });

  it.each<[string, Response, string]>([
    ['a failed pull', failure(404, 'That channel is closed.'), 'That channel is closed.'],
    ['a message of unknown kind', jsonAnswer(1), 'The desktop host sent a channel message of unknown kind "".'],
  ])('ends with %s and closes the channel', async (_, answer, reason) => {
    const host = channelHost([json('before'), answer]);
    const seen: unknown[] = [];
    const channel = createBridge(host.fetcher).channel((message) => seen.push(message));

    await expect(channel.ended).rejects.toBe(reason);
    expect(seen).toEqual(['before']);
    await expect.poll(() => host.commands()).toEqual(['__channel_next', '__channel_next', '__channel_close']);
  });
});
