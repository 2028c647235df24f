// Character classes shared by the dialect's reader and writer, so both sides
// agree on where marks may open and close.

export const isBlank = (c: string | undefined): boolean => c === ' ' || c === '\t' || c === '\n';
export const isAsciiPunct = (c: string | undefined): boolean =>
  c !== undefined && c.length === 1 && /[!-/:-@[-`{-~]/.test(c);
export const isLetterOrDigit = (c: string | undefined): boolean => c !== undefined && /^[\p{L}\p{N}]$/u.test(c);
export const isPunctOrSymbol = (c: string | undefined): boolean => c !== undefined && /^[\p{P}\p{S}]$/u.test(c);

/** Whether the mark character `mark` at this spot could open emphasis. */
export function canOpen(before: string | undefined, after: string | undefined, mark: string): boolean {
  if (after === undefined || isBlank(after) || after === mark) return false;
  return before === undefined || isBlank(before) || (before !== mark && isPunctOrSymbol(before));
}

/** Whether the mark character `mark` at this spot could close emphasis. */
export function canClose(before: string | undefined, after: string | undefined, mark: string): boolean {
  if (before === undefined || isBlank(before)) return false;
  return after === undefined || isBlank(after) || (after !== mark && isPunctOrSymbol(after));
}

const FORBIDDEN_IN_ADDRESS = /[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u2028-\u202e\u2060-\u2064\ufeff<>"\\]/u;

/** The address check for link targets; answers the trimmed address or null. */
export function checkAddress(raw: string): string | null {
  const address = raw.trim();
  if (address.length === 0 || address.length > 4096 || FORBIDDEN_IN_ADDRESS.test(address)) return null;
  if (/^https?:\/\/[^/?#\s]+/i.test(address)) return address;
  if (/^mailto:[^@\s]+@[^@\s]+/i.test(address)) return address;
  return null;
}
