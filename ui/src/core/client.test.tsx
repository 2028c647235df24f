// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Channel } from '../bridge';
import { createCoreClient, useSliceOf } from './client';
import { SIGNED_OUT } from '../testing/fake-core';
import type { Session } from './surface.gen';

/** A bridge whose channels the test feeds by hand. */
function fakeBridge(answer: (command: string, args: Record<string, unknown>) => Promise<unknown> = async () => null) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const channels = new Map<number, { deliver: (message: unknown) => void; closed: boolean }>();
  let next = 0;
  return {
    calls,
    channels,
    send(id: number, message: unknown) {
      const channel = channels.get(id)!;
      if (!channel.closed) channel.deliver(message);
    },
    invoke(command: string, payload?: unknown) {
      const args = payload as Record<string, unknown>;
      calls.push([command, args]);
      return answer(command, args);
    },
    channel(onMessage: (message: unknown) => void): Channel {
      const id = ++next;
      const entry = { deliver: onMessage, closed: false };
      channels.set(id, entry);
      return { id, ended: new Promise(() => {}), close: () => (entry.closed = true) };
    },
  };
}

const turn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const session = (state: Session['state']): Session => ({ ...SIGNED_OUT, state });

describe('core client', () => {
  it('calls an operation by name and answers its result', async () => {
    const bridge = fakeBridge(async () => ({ step: 'signed-in' }));
    const core = createCoreClient(bridge);
    await expect(core.call('signInWithPassword', { email: 'a@b.c', password: 'pw' })).resolves.toEqual({ step: 'signed-in' });
    expect(bridge.calls).toEqual([['core_call', { op: 'signInWithPassword', args: { email: 'a@b.c', password: 'pw' } }]]);
  });

  it('rejects with the failure text unchanged', async () => {
    const core = createCoreClient(fakeBridge(() => Promise.reject('The email or password is not right.')));
    await expect(core.call('forgotPassword', { email: 'x' })).rejects.toBe('The email or password is not right.');
  });

  it('shares one channel per slice and key, and unwatches when the last listener leaves', async () => {
    const bridge = fakeBridge();
    const core = createCoreClient(bridge);
    const seen: string[] = [];
    const offA = core.subscribe('session', null, () => seen.push('a'));
    const offB = core.subscribe('session', null, () => seen.push('b'));
    const offKeyed = core.subscribe('session', 'other', () => {});
    expect(bridge.calls).toEqual([
      ['core_watch', { slice: 'session', key: null, channel: 1 }],
      ['core_watch', { slice: 'session', key: 'other', channel: 2 }],
    ]);

    bridge.send(1, session('ready'));
    expect(seen).toEqual(['a', 'b']);
    expect(core.current('session', null)?.state).toBe('ready');
    expect(core.current('session', 'other')).toBeUndefined();

    offA();
    await turn();
    expect(bridge.calls.filter(([command]) => command === 'core_unwatch')).toEqual([]);
    offB();
    await turn();
    expect(bridge.calls.at(-1)).toEqual(['core_unwatch', { channel: 1 }]);
    expect(bridge.channels.get(1)!.closed).toBe(true);
    expect(core.current('session', null)).toBeUndefined();
    offKeyed();
  });

  it('keeps the watch when a listener leaves and another comes in the same turn', async () => {
    const bridge = fakeBridge();
    const core = createCoreClient(bridge);
    core.subscribe('session', null, () => {})();
    const off = core.subscribe('session', null, () => {});
    await turn();
    expect(bridge.calls.map(([command]) => command)).toEqual(['core_watch']);
    off();
  });

  it('asks again after a refused watch, on a new channel, while someone listens', async () => {
    vi.useFakeTimers();
    try {
      let refuse = 2;
      const bridge = fakeBridge(async (command) => {
        if (command === 'core_watch' && refuse-- > 0) throw 'not available yet';
        return null;
      });
      const core = createCoreClient(bridge);
      const off = core.subscribe('session', null, () => {});
      await vi.advanceTimersByTimeAsync(0);
      expect(bridge.channels.get(1)!.closed).toBe(true);
      await vi.advanceTimersByTimeAsync(1000);
      await vi.advanceTimersByTimeAsync(2000);
      const watches = bridge.calls.filter(([command]) => command === 'core_watch');
      expect(watches.map(([, args]) => args.channel)).toEqual([1, 2, 3]);
      bridge.send(3, session('signed-out'));
      expect(core.current('session', null)?.state).toBe('signed-out');
      off();
      await vi.advanceTimersByTimeAsync(60000);
      expect(bridge.calls.filter(([command]) => command === 'core_watch')).toHaveLength(3);
    } finally {
      vi.useRealTimers();
    }
  });

  it('re-renders a hook with every value and releases on unmount', async () => {
    const bridge = fakeBridge();
    const core = createCoreClient(bridge);
    const { result, unmount } = renderHook(() => useSliceOf(core, 'session', null));
    expect(result.current).toBeUndefined();
    act(() => bridge.send(1, session('loading')));
    expect(result.current?.state).toBe('loading');
    act(() => bridge.send(1, session('signed-out')));
    expect(result.current?.state).toBe('signed-out');
    unmount();
    await turn();
    expect(bridge.calls.at(-1)).toEqual(['core_unwatch', { channel: 1 }]);
  });
});
