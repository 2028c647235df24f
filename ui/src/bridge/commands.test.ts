import { describe, expect, expectTypeOf, it } from 'vitest';
import { createHost, hostCommands, type FetchHead, type Host } from './commands';
import { fakeHost, jsonAnswer, jsonOf } from './fake-host';
import { createBridge } from './transport';

describe('host commands', () => {
  it('cover the host command table exactly', () => {
    expect(Object.keys(hostCommands).sort()).toEqual(
      [
        'secret_get', 'secret_set', 'secret_delete', 'connect_sources', 'autostart_get', 'autostart_set',
        'set_unread', 'ring', 'stop_ring', 'set_in_call', 'share', 'api_fetch', 'api_fetch_cancel',
        'save_begin', 'save_write', 'save_finish', 'save_abort', 'spool_write', 'spool_size', 'spool_read',
        'spool_delete', 'spool_ids',
      ].sort(),
    );
  });

  const payload = new Uint8Array([5, 6]);

  it.each<[string, (host: Host) => Promise<unknown>, unknown, Record<string, string>]>([
    ['set_in_call', (h) => h.set_in_call({ inCall: true }), { inCall: true }, {}],
    ['connect_sources', (h) => h.connect_sources(), {}, {}],
    [
      'share',
      (h) => h.share({ text: 't', url: null, title: null, anchor: { x: 1, y: 2, width: 3, height: 4 } }),
      { text: 't', url: null, title: null, anchor: { x: 1, y: 2, width: 3, height: 4 } },
      {},
    ],
    ['api_fetch', (h) => h.api_fetch(payload, { 'x-velna-fetch': '%7B%7D' }), [5, 6], { 'x-velna-fetch': '%7B%7D' }],
    [
      'spool_write',
      (h) => h.spool_write(payload, { 'x-velna-id': 'up-1', 'x-velna-offset': 8388608 }),
      [5, 6],
      { 'x-velna-id': 'up-1', 'x-velna-offset': '8388608' },
    ],
  ])('%s reaches the host under its own name', async (command, call, body, headers) => {
    const fake = fakeHost(() => jsonAnswer(null));
    await call(createHost(createBridge(fake.fetcher)));

    const [request] = fake.received;
    expect(request.command).toBe(command);
    expect(request.contentType === 'application/json' ? jsonOf(request.body) : [...request.body]).toEqual(body);
    for (const [name, value] of Object.entries(headers)) expect(request.headers.get(name)).toBe(value);
  });

  it('types arguments, headers and answers exactly', () => {
    // Checked by the type checker: a misspelt argument or a missing header does not compile.
    const host = createHost({ invoke: async () => null });
    expectTypeOf(host.set_in_call).parameter(0).toEqualTypeOf<{ inCall: boolean }>();
    expectTypeOf(host.save_write).parameter(1).toEqualTypeOf<Record<'x-velna-save' | 'x-velna-offset', string | number>>();
    expectTypeOf(host.api_fetch).returns.resolves.toEqualTypeOf<FetchHead>();
    expectTypeOf(host.spool_read).returns.resolves.toEqualTypeOf<ArrayBuffer>();
    expectTypeOf(host.secret_get).returns.resolves.toEqualTypeOf<string | null>();
    expectTypeOf(host.spool_ids).toBeCallableWith();
  });
});
