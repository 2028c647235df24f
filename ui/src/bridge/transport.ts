// The wire between the page and the desktop host. Every call is one POST to the
// host's "ipc" scheme and gets exactly one answer: JSON, raw bytes, or one plain
// failure text. Channels are pulled message by message with the same kind of
// call, so bulk bytes never pass through script evaluation.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

/** Raw payloads: what fetch accepts as a body without copying. */
export type Bytes = BufferSource;

/** Request headers that travel with a call; numbers are sent in decimal. */
export type CallHeaders = Record<string, string | number>;

/** What the transport needs of fetch; injectable so tests can stand in for the host. */
export type Fetcher = (url: string, init: RequestInit) => Promise<Response>;

/** The rejection value when the host gives no answer at all. */
export const NO_ANSWER = 'The desktop host did not answer.';

const HOST = 'ipc://localhost/';
const JSON_TYPE = 'application/json';
const LAST_CHANNEL_ID = 0xffffffff;

export interface Channel {
  readonly id: number;
  /** Settles when no more messages will come: fulfilled when the host or the page closed the
   * channel, rejected with the failure (a plain text from the host) when pulling failed. */
  readonly ended: Promise<void>;
  /** Stops pulling; a message already on its way is dropped. */
  close(): void;
}

export interface Bridge {
  /** Calls a host command. A byte payload is sent raw, anything else as JSON arguments.
   * Resolves with the parsed JSON answer or an ArrayBuffer; rejects with a plain string. */
  invoke(command: string, payload?: object | Bytes | null, headers?: CallHeaders): Promise<unknown>;
  /** Opens a channel whose id is then named in the call that feeds it. The handler receives
   * JSON values and ArrayBuffers in the order the host sent them. */
  channel(onMessage: (message: unknown) => void): Channel;
  /** Pulls channel `id` one message at a time while `wanted()` holds, handing each message to
   * `onMessage`. Resolves when the host closed the channel or `wanted()` turned false (a message
   * then in flight is dropped); rejects with the failure. Tells the host nothing on its own. */
  pull(id: number, onMessage: (message: unknown) => void, wanted: () => boolean): Promise<void>;
}

function isBytes(payload: unknown): payload is Bytes {
  return payload instanceof ArrayBuffer || ArrayBuffer.isView(payload);
}

export function createBridge(fetcher: Fetcher = (url, init) => fetch(url, init)): Bridge {
  let lastChannelId = 0;

  // Failures are rejected with bare strings, not Error objects: the host's text is
  // meant for the user and callers pass it on unchanged.
  async function post(command: string, body: BodyInit, headers: Record<string, string>): Promise<Response> {
    let response: Response;
    try {
      response = await fetcher(HOST + command, { method: 'POST', headers, body });
    } catch {
      throw NO_ANSWER;
    }
    if (response.status !== 200) throw await response.text();
    return response;
  }

  const postJson = (command: string, args: object) =>
    post(command, JSON.stringify(args), { 'Content-Type': JSON_TYPE });

  async function invoke(command: string, payload?: object | Bytes | null, headers: CallHeaders = {}) {
    const sent: Record<string, string> = {};
    for (const [name, value] of Object.entries(headers)) sent[name] = String(value);
    const response = isBytes(payload)
      ? await post(command, payload, { ...sent, 'Content-Type': 'application/octet-stream' })
      : await post(command, JSON.stringify(payload ?? {}), { ...sent, 'Content-Type': JSON_TYPE });
    const type = response.headers.get('Content-Type') ?? '';
    return type.startsWith(JSON_TYPE) ? response.json() : response.arrayBuffer();
  }

  async function pull(id: number, onMessage: (message: unknown) => void, wanted: () => boolean) {
    while (wanted()) {
      const response = await postJson('__channel_next', { id });
      const kind = response.headers.get('x-velna-channel');
      if (kind === 'closed') return;
      let message: unknown;
      if (kind === 'json') message = await response.json();
      else if (kind === 'raw') message = await response.arrayBuffer();
      else throw `The desktop host sent a channel message of unknown kind "${kind ?? ''}".`;
      if (!wanted()) return;
      onMessage(message);
    }
  }

  function channel(onMessage: (message: unknown) => void): Channel {
    // Never 0: that id is the host's event channel.
    lastChannelId = lastChannelId === LAST_CHANNEL_ID ? 1 : lastChannelId + 1;
    const id = lastChannelId;
    let open = true;

    const close = () => {
      if (!open) return;
      open = false;
      postJson('__channel_close', { id }).catch(() => {});
    };

    const run = async () => {
      // Yield once so that the call naming this channel usually reaches the host first.
      await null;
      try {
        await pull(id, onMessage, () => open);
      } catch (failure) {
        close();
        throw failure;
      }
      // The host closed it (or the page did): either way there is nothing left to tell the host.
      open = false;
    };

    const ended = run();
    // Most callers only close channels; a failure nobody waits for is not an unhandled one.
    ended.catch(() => {});
    return { id, ended, close };
  }

  return { invoke, channel, pull };
}
