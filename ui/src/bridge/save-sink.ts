// Saving a received file to disk through the host: the user picks the place in
// the desktop's save dialog, and the bytes follow in raw pieces written in order.
import type { Host } from './commands';

/** Bytes per `save_write`: large enough to keep calls few, small enough to keep memory flat. */
export const SAVE_PIECE_BYTES = 4 * 1024 * 1024;

export const INCOMPLETE = 'The file did not download completely, so it was not saved. Try again.';
export const SAVING_STOPPED = 'Saving stopped.';
export const SAVE_STOPPED = 'That save has stopped.';
export const SAVE_FAILED = 'The file could not be saved. Try again.';

export type SaveTarget = 'device';

export interface SaveRequest {
  name: string;
  mime: string;
  size: number;
  kind: string;
  target: SaveTarget;
}

export interface SaveSink {
  /** Takes the next bytes of the file; the caller may reuse its buffer once this resolved. */
  write(bytes: Uint8Array): Promise<void>;
  /** Sends what is left and moves the file into place. */
  close(): Promise<true>;
  /** Drops the file; never rejects. */
  abort(): Promise<void>;
}

export type SaveHost = Pick<Host, 'save_begin' | 'save_write' | 'save_finish' | 'save_abort'>;

export interface SaveSinks {
  saveTargets(): SaveTarget[];
  /** Null when the user cancelled the dialog. */
  openSaveSink(request: SaveRequest): Promise<SaveSink | null>;
}

export function createSaveSinks(host: SaveHost): SaveSinks {
  return {
    saveTargets: () => ['device'],
    async openSaveSink({ name }) {
      const id = await host.save_begin({ name });
      return id === null ? null : saveSink(host, id);
    },
  };
}

function saveSink(host: SaveHost, id: string): SaveSink {
  let piece = new Uint8Array(SAVE_PIECE_BYTES);
  let filled = 0;
  let sent = 0;
  let stopped = false;
  // Calls run one after another even when the caller does not wait, so offsets stay in order.
  let queue: Promise<unknown> = Promise.resolve();
  const inTurn = <T>(step: () => Promise<T>): Promise<T> => {
    const result = queue.then(step);
    queue = result.catch(() => {});
    return result;
  };

  async function send(bytes: Uint8Array<ArrayBuffer>) {
    await host.save_write(bytes, { 'x-velna-save': id, 'x-velna-offset': sent });
    sent += bytes.length;
  }

  return {
    write: (bytes) =>
      inTurn(async () => {
        if (stopped) throw SAVE_STOPPED;
        for (let at = 0; at < bytes.length; ) {
          const taken = Math.min(bytes.length - at, SAVE_PIECE_BYTES - filled);
          piece.set(bytes.subarray(at, at + taken), filled);
          filled += taken;
          at += taken;
          if (filled === SAVE_PIECE_BYTES) {
            await send(piece);
            piece = new Uint8Array(SAVE_PIECE_BYTES);
            filled = 0;
          }
        }
      }),

    close: () =>
      inTurn(async () => {
        if (stopped) throw SAVE_STOPPED;
        stopped = true;
        if (filled > 0) await send(piece.subarray(0, filled));
        await host.save_finish({ id, size: sent });
        return true as const;
      }),

    // Not queued: an abort must not wait behind a write that hangs.
    async abort() {
      stopped = true;
      piece = new Uint8Array(0);
      filled = 0;
      await host.save_abort({ id }).catch(() => {});
    },
  };
}

export interface PipeOptions {
  onProgress?: (done: number, total: number) => void;
  signal?: AbortSignal;
}

function stoppedError() {
  return new DOMException(SAVING_STOPPED, 'AbortError');
}

/** Streams `source` into `sink`, which must receive exactly `size` bytes. Any failure aborts the
 * sink and cancels the source before it is passed on. */
export async function pipeToSink(
  source: ReadableStream<Uint8Array>,
  size: number,
  sink: SaveSink,
  { onProgress, signal }: PipeOptions = {},
): Promise<void> {
  const reader = source.getReader();
  let onAbort = () => {};
  const stop = new Promise<never>((_, reject) => {
    onAbort = () => reject(stoppedError());
    if (signal?.aborted) onAbort();
    signal?.addEventListener('abort', onAbort, { once: true });
  });
  stop.catch(() => {});
  try {
    onProgress?.(0, size);
    let count = 0;
    for (;;) {
      const { done, value } = await Promise.race([reader.read(), stop]);
      if (done) break;
      if (value.length === 0) continue;
      count += value.length;
      if (count > size) throw new Error(INCOMPLETE);
      await Promise.race([sink.write(value), stop]);
      onProgress?.(count, size);
    }
    if (count !== size) throw new Error(INCOMPLETE);
    await Promise.race([sink.close(), stop]);
  } catch (failure) {
    await sink.abort().catch(() => {});
    await reader.cancel(failure).catch(() => {});
    throw failure;
  } finally {
    signal?.removeEventListener('abort', onAbort);
    reader.releaseLock();
  }
}

/** What the interface shows for a failed save. */
export function saveFailureMessage(failure: unknown): string {
  if (typeof failure === 'string' && failure !== '') return failure;
  if (failure instanceof Error && failure.message !== '') return failure.message;
  return SAVE_FAILED;
}

export interface SavedMedia {
  name?: string | null;
  mime?: string | null;
}

const EXTENSION_SPELLING: Record<string, string> = { jpeg: 'jpg', quicktime: 'mov' };

/** The file name offered in the save dialog. */
export function suggestedSaveName(media?: SavedMedia | null): string {
  if (!media) return 'Velna file';
  if (media.name) return media.name;
  const type = media.mime ?? '';
  const noun = type.startsWith('video/') ? 'video' : type.startsWith('image/') ? 'photo' : 'file';
  const slash = type.indexOf('/');
  const subtype = slash < 0 ? '' : type.slice(slash + 1).split(';')[0];
  const extension = EXTENSION_SPELLING[subtype] ?? (subtype || 'bin');
  return `Velna ${noun}.${extension}`;
}
