// The upload spool as the page sees it: files kept by the host in its spool
// folder, moved in raw pieces, with each account confined to its own ids.
import type { Host } from './commands';

/** Bytes per spool call in either direction; the host refuses reads above 32 MiB. */
export const SPOOL_PIECE_BYTES = 8 * 1024 * 1024;

export const TOO_MUCH = 'That is too much to read at once.';
export const SHORTER = 'This file is shorter than expected.';

/** A stored file: its length and its bytes [start, end) on demand. */
export interface FileSource {
  readonly size: number;
  read(start: number, end: number): Promise<Uint8Array>;
}

export interface SpoolStore {
  /**
   * True when the whole file is stored; never rejects, and removes what it
   * wrote on failure. `onWritten` hears the bytes stored so far after each piece.
   */
  put(id: string, file: Blob, onWritten?: (bytes: number) => void): Promise<boolean>;
  /** Null when the id is absent. */
  open(id: string): Promise<FileSource | null>;
  delete(id: string): Promise<void>;
  ids(): Promise<string[]>;
}

export type SpoolHost = Pick<Host, 'spool_write' | 'spool_size' | 'spool_read' | 'spool_delete' | 'spool_ids'>;

const isSize = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;

/** A reply of `spool_read`: a byte buffer, or an array of byte values. */
function bytesOf(reply: unknown): Uint8Array | null {
  if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
  if (Array.isArray(reply) && reply.every((v) => Number.isInteger(v) && v >= 0 && v <= 255)) {
    return Uint8Array.from(reply as number[]);
  }
  return null;
}

function hostSource(host: SpoolHost, id: string, size: number): FileSource {
  return {
    size,
    async read(start, end) {
      if (!isSize(start) || !isSize(end) || end < start) throw TOO_MUCH;
      const result = new Uint8Array(end - start);
      for (let at = start; at < end; ) {
        const upTo = Math.min(end, at + SPOOL_PIECE_BYTES);
        const piece = bytesOf(await host.spool_read({ id, start: at, end: upTo }));
        // A short or malformed reply would leave zeros in the file where its bytes belong.
        if (piece === null || piece.length !== upTo - at) throw SHORTER;
        result.set(piece, at - start);
        at = upTo;
      }
      return result;
    },
  };
}

export function createHostSpoolStore(host: SpoolHost): SpoolStore {
  const store: SpoolStore = {
    async put(id, file, onWritten) {
      try {
        // An empty file still takes one write, which creates or empties the entry.
        for (let offset = 0; offset < Math.max(1, file.size); offset += SPOOL_PIECE_BYTES) {
          const piece = await file.slice(offset, offset + SPOOL_PIECE_BYTES).arrayBuffer();
          await host.spool_write(piece, { 'x-velna-id': id, 'x-velna-offset': offset });
          onWritten?.(offset + piece.byteLength);
        }
        return true;
      } catch {
        await store.delete(id).catch(() => {});
        return false;
      }
    },

    async open(id) {
      let size: unknown;
      try {
        size = await host.spool_size({ id });
      } catch {
        return null;
      }
      return isSize(size) ? hostSource(host, id, size) : null;
    },

    async delete(id) {
      await host.spool_delete({ id });
    },

    async ids() {
      const ids: unknown = await host.spool_ids();
      return Array.isArray(ids) ? ids.filter((id): id is string => typeof id === 'string') : [];
    },
  };
  return store;
}

/** The account's mark in front of every id it stores: its user id's letters and digits, at most 16, then "-". */
export function accountPrefix(userId: string): string {
  return `${userId.replace(/[^A-Za-z0-9]/g, '').slice(0, 16)}-`;
}

export function createPrefixSpoolStore(below: SpoolStore, userId: string): SpoolStore {
  const prefix = accountPrefix(userId);
  return {
    put: (id, file, onWritten) => below.put(prefix + id, file, onWritten),
    open: (id) => below.open(prefix + id),
    delete: (id) => below.delete(prefix + id),
    async ids() {
      return (await below.ids()).filter((id) => id.startsWith(prefix)).map((id) => id.slice(prefix.length));
    },
  };
}

/** The spool one signed-in account uses on the desktop. */
export function uploadSpool(host: SpoolHost, userId: string): SpoolStore {
  return createPrefixSpoolStore(createHostSpoolStore(host), userId);
}
