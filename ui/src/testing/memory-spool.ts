// An upload spool in memory for screen tests: keeps what is put, reports the
// bytes written in two steps, and refuses the ids a test names.
import type { FileSource, SpoolStore } from '../bridge';

export function memorySpool(refuse: (id: string, file: Blob) => boolean = () => false) {
  const files = new Map<string, Blob>();
  const store: SpoolStore = {
    async put(id, file, onWritten) {
      if (refuse(id, file)) return false;
      onWritten?.(Math.floor(file.size / 2));
      files.set(id, file);
      onWritten?.(file.size);
      return true;
    },
    async open(id): Promise<FileSource | null> {
      const file = files.get(id);
      return file ? { size: file.size, read: async (start, end) => new Uint8Array(await file.slice(start, end).arrayBuffer()) } : null;
    },
    async delete(id) {
      files.delete(id);
    },
    async ids() {
      return [...files.keys()];
    },
  };
  return { store, files };
}
