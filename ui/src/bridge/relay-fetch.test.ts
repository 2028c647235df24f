import { describe, expect, it } from 'vitest';
import { failure, fakeHost, jsonAnswer, jsonOf, rawAnswer, text, type Received } from './fake-host';
import { createRelayFetch, UNREACHABLE } from './relay-fetch';
import { createBridge } from './transport';

const head = (status = 200, headers: [string, string][] = [], url = 'https://api.test/final') =>
  jsonAnswer({ status, statusText: status === 200 ? 'OK' : '', headers, url });
const chunk = (value: string) => rawAnswer(new TextEncoder().encode(value), { 'x-velna-channel': 'raw' });
const message = (value: unknown) => jsonAnswer(value, { 'x-velna-channel': 'json' });
const never = () => new Promise<Response>(() => {});

/** A host answering api_fetch with `answer` and channel pulls from `messages` in order. */
function relayHost(answer: () => Response | Promise<Response>, messages: Response[] = []) {
  const host = fakeHost(async (request: Received) => {
    if (request.command === 'api_fetch') return answer();
    if (request.command === '__channel_next') return messages.shift() ?? never();
    return jsonAnswer(null);
  });
  const relayFetch = createRelayFetch(createBridge(host.fetcher));
  const cancels = () => host.received.filter((r) => r.command === 'api_fetch_cancel').map((r) => jsonOf(r.body));
  return { host, relayFetch, cancels };
}

describe('relay fetch', () => {
  it('sends the description and body, and streams the answer', async () => {
    const { host, relayFetch } = relayHost(
      () => head(200, [['x-one', 'a'], ['x-name', 'Zoë']]),
      [chunk('hello '), chunk('world'), message({ end: true })],
    );
    const response = await relayFetch('https://api.test/things?a=1', {
      method: 'POST',
      headers: { 'X-Trace': '7' },
      body: 'payload',
    });

    const call = host.received.find((r) => r.command === 'api_fetch')!;
    expect(text(call.body)).toBe('payload');
    const description = JSON.parse(decodeURIComponent(call.headers.get('x-velna-fetch')!));
    expect(description).toEqual({
      method: 'POST',
      url: 'https://api.test/things?a=1',
      headers: [['content-type', 'text/plain;charset=UTF-8'], ['x-trace', '7']],
      channel: expect.any(Number),
    });
    expect([response.status, response.statusText, response.url]).toEqual([200, 'OK', 'https://api.test/final']);
    expect(response.headers.get('x-one')).toBe('a');
    expect(new TextEncoder().encode('Zoë')).toEqual(
      Uint8Array.from(response.headers.get('x-name')!, (c) => c.charCodeAt(0)),
    );
    expect(await response.text()).toBe('hello world');
    await expect.poll(() => host.commands()).toContain('__channel_close');
  });

  it('sends no body for GET', async () => {
    const { host, relayFetch } = relayHost(() => head(), [message({ end: true })]);
    await (await relayFetch('https://api.test/me')).text();
    expect(host.received.find((r) => r.command === 'api_fetch')!.body.length).toBe(0);
  });

  it.each([
    ['the host text', () => failure(400, 'Velna does not call that address.'), 'Velna does not call that address.'],
    ['no answer at all', () => Promise.reject(new TypeError('gone')), UNREACHABLE],
  ])('fails with a type error carrying %s', async (_, answer, expected) => {
    const { relayFetch } = relayHost(answer);
    const outcome = relayFetch('https://api.test/me');
    await expect(outcome).rejects.toThrow(TypeError);
    await expect(outcome).rejects.toThrow(expected);
  });

  it('errors the body with the text of an error message', async () => {
    const { relayFetch } = relayHost(() => head(), [chunk('par'), message({ error: 'The server took too long to answer.' })]);
    const response = await relayFetch('https://api.test/me');
    await expect(response.text()).rejects.toThrow(new TypeError('The server took too long to answer.'));
  });

  it.each([
    ['a 204', 'GET', 204],
    ['a HEAD', 'HEAD', 200],
  ])('gives %s response no body', async (_, method, status) => {
    const { relayFetch } = relayHost(() => head(status), [message({ end: true })]);
    expect((await relayFetch('https://api.test/me', { method })).body).toBeNull();
  });

  it('fails at once for an aborted signal', async () => {
    const { host, relayFetch } = relayHost(() => head());
    const controller = new AbortController();
    controller.abort();
    await expect(relayFetch('https://api.test/me', { signal: controller.signal })).rejects.toMatchObject({
      name: 'AbortError',
    });
    const quiet = new AbortController();
    quiet.abort('why');
    await expect(relayFetch('https://api.test/me', { signal: quiet.signal })).rejects.toBe('why');
    expect(host.commands()).not.toContain('api_fetch');
  });

  it('aborting while waiting for the head cancels on the host', async () => {
    const { host, relayFetch, cancels } = relayHost(never);
    const controller = new AbortController();
    const outcome = relayFetch('https://api.test/me', { signal: controller.signal });
    await expect.poll(() => host.commands()).toContain('api_fetch');
    controller.abort('stop');
    await expect(outcome).rejects.toBe('stop');
    await expect.poll(cancels).toEqual([{ id: expect.any(Number) }]);
  });

  it('cancelling the body stream cancels on the host', async () => {
    const { relayFetch, cancels } = relayHost(() => head(), [chunk('first')]);
    const response = await relayFetch('https://api.test/me');
    const reader = response.body!.getReader();
    expect(text((await reader.read()).value!)).toBe('first');
    await reader.cancel();
    await expect.poll(cancels).toEqual([{ id: expect.any(Number) }]);
  });
});
