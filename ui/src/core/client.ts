// The page's side of the core surface: operations by name over `core_call`,
// and slices of the core's state mirrored over channels opened by `core_watch`.
import { useCallback, useSyncExternalStore } from 'react';
import type { Bridge, Channel } from '../bridge';
import type { Operations, Slices } from './surface.gen';

type Listener = () => void;

interface Watch {
  channel: Channel;
  value: unknown;
  listeners: Set<Listener>;
  retry: ReturnType<typeof setTimeout> | undefined;
}

const RETRY_FIRST_MS = 1000;
const RETRY_LAST_MS = 10000;

export interface CoreClient {
  call<Op extends keyof Operations>(op: Op, args: Operations[Op]['args']): Promise<Operations[Op]['result']>;
  /** Listens to one slice; the first listener of a (slice, key) opens its watch, the last one
   * leaving closes it. */
  subscribe(slice: keyof Slices, key: string | null, listener: Listener): () => void;
  /** The last value the core sent for the slice, undefined before the first one. */
  current<S extends keyof Slices>(slice: S, key: string | null): Slices[S]['value'] | undefined;
}

export function createCoreClient(bridge: Pick<Bridge, 'invoke' | 'channel'>): CoreClient {
  const watches = new Map<string, Watch>();
  const idOf = (slice: string, key: string | null) => JSON.stringify([slice, key]);

  function open(slice: string, key: string | null): Watch {
    const watch: Watch = { value: undefined, listeners: new Set(), channel: undefined as unknown as Channel, retry: undefined };
    let refusals = 0;
    const start = () => {
      watch.channel = bridge.channel((message) => {
        refusals = 0;
        watch.value = message;
        for (const listener of [...watch.listeners]) listener();
      });
      // The page can come up before the core has; a refused watch is asked again, less
      // often each time, for as long as anyone listens.
      bridge.invoke('core_watch', { slice, key, channel: watch.channel.id }).catch(() => {
        watch.channel.close();
        if (watch.listeners.size === 0) return;
        watch.retry = setTimeout(start, Math.min(RETRY_FIRST_MS * 2 ** refusals++, RETRY_LAST_MS));
      });
    };
    start();
    return watch;
  }

  function release(id: string, watch: Watch) {
    // Wait a turn: React unsubscribes and subscribes again when it re-renders or
    // remounts, and the same watch should survive that.
    queueMicrotask(() => {
      if (watch.listeners.size > 0 || watches.get(id) !== watch) return;
      watches.delete(id);
      clearTimeout(watch.retry);
      watch.channel.close();
      bridge.invoke('core_unwatch', { channel: watch.channel.id }).catch(() => {});
    });
  }

  return {
    async call(op, args) {
      return (await bridge.invoke('core_call', { op, args })) as never;
    },

    subscribe(slice, key, listener) {
      const id = idOf(slice, key);
      let watch = watches.get(id);
      if (!watch) {
        watch = open(slice, key);
        watches.set(id, watch);
      }
      const held = watch;
      held.listeners.add(listener);
      return () => {
        held.listeners.delete(listener);
        if (held.listeners.size === 0) release(id, held);
      };
    },

    current(slice, key) {
      return watches.get(idOf(slice, key))?.value as never;
    },
  };
}

/** A slice of `client` as a React value, re-rendering on every change. */
export function useSliceOf<S extends keyof Slices>(
  client: CoreClient,
  slice: S,
  key: string | null,
): Slices[S]['value'] | undefined {
  const subscribe = useCallback((listener: () => void) => client.subscribe(slice, key, listener), [client, slice, key]);
  const snapshot = useCallback(() => client.current(slice, key), [client, slice, key]);
  return useSyncExternalStore(subscribe, snapshot);
}
