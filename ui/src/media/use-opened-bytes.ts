// The bytes of an opened file for the views that draw it themselves.
import { useEffect, useState } from 'react';
import { readOpened, TooLarge } from './read-opened';

export type OpenedBytes = { state: 'reading' } | { state: 'read'; bytes: Uint8Array } | { state: 'too-large' } | { state: 'failed' };

/** Reads `url` once per address; stops reading when the view goes away. */
export function useOpenedBytes(url: string, limit: number): OpenedBytes {
  const [read, setRead] = useState<OpenedBytes & { url?: string }>({ state: 'reading' });
  useEffect(() => {
    const stop = new AbortController();
    readOpened(url, limit, stop.signal).then(
      (bytes) => setRead({ state: 'read', bytes, url }),
      (failure) => !stop.signal.aborted && setRead({ state: failure instanceof TooLarge ? 'too-large' : 'failed', url }),
    );
    return () => stop.abort();
  }, [url, limit]);
  return read.url === url ? read : { state: 'reading' };
}
