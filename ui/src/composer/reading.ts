// What the core's reader will make of text the writer puts down, as far as
// the writer must know to escape it or to write a link bare: where emphasis
// may open and close, where a bare link or a channel would be seen, and the
// address check links must pass. Bodies themselves are parsed by the core.

export const isBlank = (c: string | undefined): boolean => c === ' ' || c === '\t' || c === '\n';
export const isAsciiPunct = (c: string | undefined): boolean =>
  c !== undefined && c.length === 1 && /[!-/:-@[-`{-~]/.test(c);
export const isLetterOrDigit = (c: string | undefined): boolean => c !== undefined && /^[\p{L}\p{N}]$/u.test(c);
const isPunctOrSymbol = (c: string | undefined): boolean => c !== undefined && /^[\p{P}\p{S}]$/u.test(c);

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

const TRAILING_CUT = new Set(['.', ',', ':', ';', '!', '?', "'", '"', '*', '_', '~', '`', '…']);
const PAIRS: Record<string, string> = { ')': '(', ']': '[', '}': '{' };
const BARE_LINK = /(?:https?:\/\/|mailto:)[^\s<>"\\`]+/iy;
const CHANNEL = /#[\p{L}\p{N}]/uy;

/** Where a bare link read at `i` would end, or null; `before` is the character in front when not in `s`. */
export function bareLinkEnd(s: string, i: number, before: string | undefined = s[i - 1]): number | null {
  const c = s[i];
  if (c !== 'h' && c !== 'H' && c !== 'm' && c !== 'M') return null;
  if (isLetterOrDigit(before) || before === '/' || before === '@') return null;
  BARE_LINK.lastIndex = i;
  const match = BARE_LINK.exec(s);
  if (!match) return null;
  const raw = match[0];
  const count = new Map<string, number>();
  for (const ch of raw) if (ch in PAIRS || ch === '(' || ch === '[' || ch === '{') count.set(ch, (count.get(ch) ?? 0) + 1);
  let end = raw.length;
  while (end > 0) {
    const last = raw[end - 1];
    const open = PAIRS[last];
    if (TRAILING_CUT.has(last)) end--;
    else if (open !== undefined && (count.get(last) ?? 0) > (count.get(open) ?? 0)) {
      count.set(last, count.get(last)! - 1);
      end--;
    } else break;
  }
  const link = raw.slice(0, end);
  return checkAddress(link) === link ? i + link.length : null;
}

/** Whether a "#" at `i` would be read as a channel. */
export function startsChannel(s: string, i: number, before: string | undefined = s[i - 1]): boolean {
  if (s[i] !== '#') return false;
  if (isLetterOrDigit(before) || before === '&' || before === '#' || before === '/') return false;
  CHANNEL.lastIndex = i;
  return CHANNEL.test(s);
}
