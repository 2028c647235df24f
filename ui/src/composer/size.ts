// Words for the size rule's verdict. The core measures a body (the ratio of
// its estimated encrypted size to the most that can be sent); this only says it.

const LIMIT = 131072;

export interface SizeStatus {
  tooLong: boolean;
  text: string | null;
}

export function sizeStatus(ratio: number): SizeStatus {
  if (ratio > 1) {
    const excess = Math.ceil((ratio - 1) * LIMIT * (3 / 4));
    return { tooLong: true, text: `Too long to send. Remove about ${excess.toLocaleString('en-GB')} characters.` };
  }
  if (ratio >= 0.8) return { tooLong: false, text: `Long message: ${Math.round(ratio * 100)}% of the most that can be sent.` };
  return { tooLong: false, text: null };
}
