// The relay fetch: a drop-in fetch whose requests leave through the desktop host
// (`api_fetch`), with the response body streamed back over a bridge channel.
import type { FetchHead } from './commands';
import { type Bridge, type Channel, NO_ANSWER } from './transport';

export const CANCELLED = 'The request was cancelled.';
export const UNREACHABLE = 'Velna could not reach the server.';

/** Statuses whose responses never have a body. */
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException(CANCELLED, 'AbortError');
}

function isTerminal(message: unknown): message is { end?: true; error?: unknown } {
  return (
    !(message instanceof ArrayBuffer) &&
    typeof message === 'object' &&
    message !== null &&
    ('end' in message || 'error' in message)
  );
}

/** Header values arrive as text; fetch exposes each UTF-8 byte as one character, as browsers do. */
function byteString(value: string): string {
  return String.fromCharCode(...new TextEncoder().encode(value));
}

export function createRelayFetch(bridge: Pick<Bridge, 'invoke' | 'channel'>): typeof fetch {
  return async (input, init) => {
    const request = new Request(input, init);
    const { signal } = request;
    if (signal.aborted) throw abortReason(signal);
    const body =
      request.method === 'GET' || request.method === 'HEAD' ? new Uint8Array(0) : new Uint8Array(await request.arrayBuffer());

    let settled = false;
    let controller!: ReadableStreamDefaultController<Uint8Array>;
    let rejectCall: (reason: unknown) => void = () => {};
    let channel: Channel | undefined;
    // Marks the exchange settled; true for the one caller that did it.
    const settle = () => {
      if (settled) return false;
      settled = true;
      signal.removeEventListener('abort', onAbort);
      channel?.close();
      return true;
    };
    const cancelOnHost = () => bridge.invoke('api_fetch_cancel', { id: channel?.id }).catch(() => {});

    const stream = new ReadableStream<Uint8Array>({
      start(c) {
        controller = c;
      },
      cancel() {
        if (settle()) void cancelOnHost();
      },
    });
    function onAbort() {
      if (!settle()) return;
      controller.error(abortReason(signal));
      void cancelOnHost();
      rejectCall(abortReason(signal));
    }
    signal.addEventListener('abort', onAbort);

    channel = bridge.channel((message) => {
      if (settled) return;
      if (isTerminal(message)) {
        settle();
        if ('error' in message) controller.error(new TypeError(String(message.error)));
        else controller.close();
        return;
      }
      controller.enqueue(new Uint8Array(message as ArrayBuffer));
    });

    const description = {
      method: request.method,
      url: request.url,
      headers: [...request.headers],
      channel: channel.id,
    };
    const aborted = new Promise<never>((_, reject) => {
      rejectCall = reject;
    });
    let head: FetchHead;
    try {
      head = (await Promise.race([
        bridge.invoke('api_fetch', body, { 'x-velna-fetch': encodeURIComponent(JSON.stringify(description)) }),
        aborted,
      ])) as FetchHead;
    } catch (failure) {
      settle();
      if (signal.aborted) throw abortReason(signal);
      throw new TypeError(typeof failure === 'string' && failure !== NO_ANSWER ? failure : UNREACHABLE);
    }

    const headers = new Headers();
    for (const [name, value] of head.headers) headers.append(name, byteString(value));
    const hasBody = !NULL_BODY_STATUSES.has(head.status) && request.method !== 'HEAD';
    const response = new Response(hasBody ? stream : null, { status: head.status, statusText: head.statusText, headers });
    Object.defineProperty(response, 'url', { value: head.url });
    return response;
  };
}
