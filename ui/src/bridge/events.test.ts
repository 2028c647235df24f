import { afterEach, describe, expect, it, vi } from 'vitest';
import { closedAnswer, eventHost, hostEvent } from './events-host';
import { createEvents } from './events';
import { failure, jsonAnswer, jsonOf } from './fake-host';
import { createBridge } from './transport';

function setUp() {
  const host = eventHost();
  const bridge = createBridge(host.fetcher);
  const pull = vi.spyOn(bridge, 'pull');
  const events = createEvents(bridge, { retryDelayMs: 0 });
  return { host, events, pull };
}

/** Lets everything already started settle: pending promise reactions and zero-delay timers. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => vi.restoreAllMocks());

describe('events', () => {
  it('fans messages out by event name, in order, on channel 0', async () => {
    const { host, events } = setUp();
    const seen: unknown[] = [];
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    events.listen('a', (payload) => seen.push(['first a', payload]));
    events.listen('a', () => {
      throw new Error('broken listener');
    });
    events.listen('a', (payload) => seen.push(['second a', payload]));
    events.listen('b', (payload) => seen.push(['b', payload]));

    host.send(hostEvent('a', 1));
    host.send(jsonAnswer('not an event', { 'x-velna-channel': 'json' }));
    host.send(jsonAnswer({ event: 7, payload: 'x' }, { 'x-velna-channel': 'json' }));
    host.send(hostEvent('c', 'nobody listens'));
    host.send(hostEvent('b', [2]));
    host.send(hostEvent('a', { n: 3 }));

    await expect.poll(() => seen.length).toBe(5);
    expect(seen).toEqual([['first a', 1], ['second a', 1], ['b', [2]], ['first a', { n: 3 }], ['second a', { n: 3 }]]);
    expect(error).toHaveBeenCalledTimes(2);
    expect(host.pulls().every((r) => JSON.stringify(jsonOf(r.body)) === '{"id":0}')).toBe(true);
  });

  it('keeps a single puller however many listen, come and go', async () => {
    const { host, events } = setUp();
    const seen: unknown[] = [];
    const stop = [1, 2, 3].map((n) => events.listen('e', (payload) => seen.push([n, payload])));
    await expect.poll(() => host.pulls().length).toBe(1);

    host.send(hostEvent('e', 'one'));
    await expect.poll(() => host.pulls().length).toBe(2);
    // Everyone leaves and someone new comes while the pull is still waiting: it is reused.
    stop.forEach((unlisten) => unlisten());
    events.listen('e', (payload) => seen.push([4, payload]));
    host.send(hostEvent('e', 'two'));

    await expect.poll(() => seen).toEqual([[1, 'one'], [2, 'one'], [3, 'one'], [4, 'two']]);
    await expect.poll(() => host.pulls().length).toBe(3);
    expect(host.mostOutstanding()).toBe(1);
  });

  it.each([
    ['superseded', closedAnswer()],
    ['a failed pull', failure(500, 'no such channel')],
  ])('pulls again after %s while anyone listens', async (_, answer) => {
    const { host, events } = setUp();
    const seen: unknown[] = [];
    events.listen('e', (payload) => seen.push(payload));

    host.send(answer);
    host.send(hostEvent('e', 'after'));

    await expect.poll(() => seen).toEqual(['after']);
    expect(host.pulls()).toHaveLength(3);
  });

  it.each([
    ['an event', hostEvent('e', 'late')],
    ['"closed"', closedAnswer()],
  ])('stops pulling once the last listener is gone, even when the waiting pull answers %s', async (_, answer) => {
    const { host, events, pull } = setUp();
    const handler = vi.fn();
    const stopFirst = events.listen('e', handler);
    const stopSecond = events.listen('other', handler);
    await expect.poll(() => host.pulls().length).toBe(1);

    stopFirst();
    stopFirst();
    host.send(hostEvent('e', 'unheard'));
    await expect.poll(() => host.pulls().length).toBe(2);

    stopSecond();
    host.send(answer);
    await pull.mock.results[0].value;
    await settle();

    expect(handler).not.toHaveBeenCalled();
    expect(host.pulls()).toHaveLength(2);
  });
});
