// The attachments waiting above the composer. Each picked, pasted or dropped
// file is written into the upload spool, then prepared by the core, which
// answers what it will send; Send hands the prepared ones to the core in the
// order shown, with their captions. The store is the one truth the
// asynchronous steps and the tray read; React watches it.
import type { SpoolStore } from '../bridge';
import { coreCall } from '../core';
import type { AttachmentKind, PreparedAttachment } from '../core/surface.gen';
import { failureText, MAX_ATTACHMENT_BYTES, TOO_LARGE } from './labels';

/** The spool refused the file (the host keeps its reason to itself). */
export const NOT_KEPT = 'Velna could not keep this file. Try again.';

export interface TrayEntry {
  /** The spool id the file was written under. */
  readonly key: string;
  readonly name: string;
  readonly mime: string;
  readonly size: number;
  readonly stage: 'writing' | 'preparing' | 'ready' | 'failed';
  /** Bytes in the spool so far. */
  readonly written: number;
  readonly prepared: PreparedAttachment | null;
  readonly error: string | null;
  readonly caption: string;
  readonly smaller: boolean;
  /** What the core made of the file when not sent as a file; only photos have a smaller copy. */
  readonly ownKind: AttachmentKind | null;
}

export interface TrayState {
  readonly entries: readonly TrayEntry[];
  readonly asFiles: boolean;
  readonly sending: boolean;
  readonly sendError: string | null;
}

export interface TrayStore {
  state(): TrayState;
  subscribe(listener: () => void): () => void;
  add(files: readonly File[]): void;
  remove(key: string): void;
  setCaption(key: string, caption: string): void;
  setSmaller(key: string, smaller: boolean): void;
  setAsFiles(asFiles: boolean): void;
  send(): Promise<void>;
  /** Lets go of everything still waiting (the chat is left). */
  dispose(): void;
}

const quietly = (work: Promise<unknown>) => void work.catch(() => undefined);

export function createTrayStore(spool: SpoolStore, chatId: string, threadRoot: string | null): TrayStore {
  let state: TrayState = { entries: [], asFiles: false, sending: false, sendError: null };
  const listeners = new Set<() => void>();
  const set = (change: Partial<TrayState>) => {
    state = { ...state, ...change };
    listeners.forEach((listener) => listener());
  };
  const find = (key: string) => state.entries.find((e) => e.key === key);
  const patch = (key: string, change: Partial<TrayEntry>) => {
    if (find(key)) set({ entries: state.entries.map((e) => (e.key === key ? { ...e, ...change } : e)) });
  };
  // Files written to the spool that the core has not taken yet.
  const spooled = new Set<string>();
  const discard = (prepared: PreparedAttachment) => quietly(coreCall('discardAttachment', { id: prepared.id }));

  async function prepare(key: string, asFile: boolean, smaller: boolean) {
    const entry = find(key);
    if (!entry) return;
    const before = entry.prepared;
    patch(key, { stage: 'preparing', error: null });
    try {
      const prepared = await coreCall('prepareAttachment', { spoolId: key, name: entry.name, mime: entry.mime, asFile, smaller, voice: false });
      spooled.delete(key);
      if (!find(key)) return discard(prepared);
      // The earlier variant is let go only once the new one exists.
      if (before) discard(before);
      patch(key, { stage: 'ready', prepared, smaller, ...(asFile ? {} : { ownKind: prepared.kind }) });
    } catch (failure) {
      if (!find(key) && spooled.delete(key)) quietly(spool.delete(key));
      // A variant that could not be made leaves the one already prepared.
      patch(key, { stage: before ? 'ready' : 'failed', error: failureText(failure) });
    }
  }

  async function write(key: string, file: File) {
    const kept = await spool.put(key, file, (written) => patch(key, { written }));
    if (!find(key)) {
      if (kept) quietly(spool.delete(key));
      return;
    }
    if (!kept) return patch(key, { stage: 'failed', error: NOT_KEPT });
    spooled.add(key);
    await prepare(key, state.asFiles, false);
  }

  function forget(entry: TrayEntry) {
    if (entry.prepared) discard(entry.prepared);
    // A file the core never took is the page's to remove from the spool.
    // While the core prepares it, the end of that decides.
    else if (entry.stage !== 'preparing' && spooled.delete(entry.key)) quietly(spool.delete(entry.key));
  }

  return {
    state: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    add(files) {
      const added = files.map((file): TrayEntry => {
        const tooLarge = file.size > MAX_ATTACHMENT_BYTES;
        return {
          key: crypto.randomUUID(),
          name: file.name,
          mime: file.type,
          size: file.size,
          stage: tooLarge ? 'failed' : 'writing',
          written: 0,
          prepared: null,
          error: tooLarge ? TOO_LARGE : null,
          caption: '',
          smaller: false,
          ownKind: null,
        };
      });
      set({ entries: [...state.entries, ...added], sendError: null });
      added.forEach((entry, k) => entry.stage === 'writing' && void write(entry.key, files[k]));
    },

    remove(key) {
      const entry = find(key);
      if (!entry) return;
      set({ entries: state.entries.filter((e) => e !== entry) });
      forget(entry);
    },

    setCaption: (key, caption) => patch(key, { caption }),

    setSmaller(key, smaller) {
      if (find(key)?.stage === 'ready') void prepare(key, state.asFiles, smaller);
    },

    setAsFiles(asFiles) {
      set({ asFiles });
      for (const entry of state.entries) {
        if (entry.stage !== 'ready' || !entry.prepared) continue;
        // Only what would come out differently is prepared again.
        const differs = asFiles ? entry.prepared.kind !== 'file' : entry.ownKind !== 'file';
        if (differs) void prepare(entry.key, asFiles, entry.smaller);
      }
    },

    async send() {
      const ready = state.entries.filter((e) => e.stage === 'ready' && e.prepared);
      if (state.sending || ready.length === 0 || state.entries.some((e) => e.stage === 'writing' || e.stage === 'preparing')) return;
      set({ sending: true, sendError: null });
      try {
        await coreCall('sendAttachments', {
          chatId,
          threadRoot,
          replyTo: null,
          items: ready.map((e) => ({ id: e.prepared!.id, caption: e.caption.trim() ? e.caption : null })),
        });
        // The core owns them now.
        const sent = new Set(ready.map((e) => e.key));
        set({ entries: state.entries.filter((e) => !sent.has(e.key)), sending: false });
      } catch (failure) {
        set({ sending: false, sendError: failureText(failure) });
      }
    },

    dispose() {
      const left = state.entries;
      state = { ...state, entries: [] };
      left.forEach(forget);
    },
  };
}
