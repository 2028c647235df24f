// Host events. They all come down channel 0, and the host keeps only one pull
// waiting per channel (a second one gets the first answered "closed"), so the
// page has exactly one puller here and fans messages out by event name.
import type { Bridge } from './transport';

/** The reserved channel the host sends its events on. */
export const EVENT_CHANNEL = 0;

export type EventHandler = (payload: unknown) => void;

export interface Events {
  /** Calls `handler` with the payload of every `event` from now on, in the order the host sent
   * them. The returned function stops it; calling it again does nothing. */
  listen(event: string, handler: EventHandler): () => void;
}

export interface EventOptions {
  /** How long to wait before pulling again after the channel was superseded or a pull failed. */
  retryDelayMs?: number;
}

interface Listener {
  readonly handler: EventHandler;
}

export function createEvents(bridge: Pick<Bridge, 'pull'>, { retryDelayMs = 1000 }: EventOptions = {}): Events {
  // A wrapper per listen() call, so the same function listening twice is also unlistened once.
  const listeners = new Map<string, Set<Listener>>();
  let pulling = false;

  const wanted = () => listeners.size > 0;

  function deliver(message: unknown) {
    if (typeof message !== 'object' || message === null) return;
    const { event, payload } = message as { event?: unknown; payload?: unknown };
    if (typeof event !== 'string') return;
    // A copy: a handler may unlisten (itself or others) while we go through them.
    for (const { handler } of [...(listeners.get(event) ?? [])]) {
      try {
        handler(payload);
      } catch (error) {
        // One broken listener must not stop the others, nor the puller.
        console.error(`A listener of "${event}" failed:`, error);
      }
    }
  }

  async function run() {
    pulling = true;
    try {
      while (wanted()) {
        try {
          await bridge.pull(EVENT_CHANNEL, deliver, wanted);
        } catch {
          // Treated like "closed": back off and pull again while anyone listens.
        }
        if (wanted()) await new Promise((resume) => setTimeout(resume, retryDelayMs));
      }
    } finally {
      pulling = false;
    }
  }

  function listen(event: string, handler: EventHandler) {
    const listener: Listener = { handler };
    let named = listeners.get(event);
    if (!named) listeners.set(event, (named = new Set()));
    named.add(listener);
    // A pull still in flight after the last unlisten keeps going once it answers.
    if (!pulling) void run();

    return () => {
      const current = listeners.get(event);
      if (!current?.delete(listener)) return;
      if (current.size === 0) listeners.delete(event);
    };
  }

  return { listen };
}
