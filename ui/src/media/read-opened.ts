// The bytes of a file the core opened for the page. The address answers at
// most 8 MiB at a time (a 206 with its Content-Range), so the rest is asked
// for from where the last answer ended.
export class TooLarge extends Error {
  constructor() {
    super('The file is larger than this view reads.');
  }
}

const WHOLE_RANGE = /^bytes (\d+)-(\d+)\/(\d+)$/;

/** Every byte at `url`, or TooLarge as soon as more than `limit` bytes are known to come. */
export async function readOpened(url: string, limit: number, signal?: AbortSignal): Promise<Uint8Array> {
  const pieces: Uint8Array[] = [];
  let received = 0;
  let total: number | null = null;
  do {
    const answer = await fetch(url, { signal, headers: received ? { Range: `bytes=${received}-` } : {} });
    if (answer.status !== 200 && answer.status !== 206) throw new Error(`The file could not be read (${answer.status}).`);
    const range = answer.status === 206 ? WHOLE_RANGE.exec(answer.headers.get('Content-Range') ?? '') : null;
    // A part must start where the last ended; the whole file again would double it.
    if (answer.status === 206 ? !range || Number(range[1]) !== received : received > 0) throw new Error('The file came in the wrong order.');
    total = range ? Number(range[3]) : null;
    if (total !== null && total > limit) throw new TooLarge();
    const reader = answer.body?.getReader();
    const before = received;
    for (let part = reader ? await reader.read() : null; part && !part.done; part = await reader!.read()) {
      received += part.value.byteLength;
      if (received > limit) {
        void reader!.cancel();
        throw new TooLarge();
      }
      pieces.push(part.value);
    }
    // An answer that brought nothing would ask again for ever.
    if (received === before && total !== null && received < total) throw new Error('The file ended early.');
  } while (total !== null && received < total);
  const whole = new Uint8Array(received);
  let at = 0;
  for (const piece of pieces) {
    whole.set(piece, at);
    at += piece.byteLength;
  }
  return whole;
}
