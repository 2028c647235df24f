import { canClose, canOpen, checkAddress, isAsciiPunct, isBlank, isLetterOrDigit } from './chars';
import { EMPHASIS_OF, type EmphasisType, type Inline, type MentionRef } from './nodes';

interface Found {
  end: number;
  node: Inline;
}

export interface InlineOptions {
  /** Formatted ("md") bodies get the whole rule set; plain ones only bare links and mentions. */
  formatted: boolean;
  /** Mentioned members, longest names first. */
  mentions: MentionRef[];
}

interface Context extends InlineOptions {
  inLink: boolean;
  open: ReadonlySet<EmphasisType>;
  memo: Memo;
}

const TRAILING_CUT = new Set(['.', ',', ':', ';', '!', '?', "'", '"', '*', '_', '~', '`', '…']);
const PAIRS: Record<string, string> = { ')': '(', ']': '[', '}': '{' };
const BARE_LINK = /(?:https?:\/\/|mailto:)[^\s<>"\\`]+/iy;
const CHANNEL = /#([\p{L}\p{N}][\p{L}\p{N}\p{M}-]{0,79})/uy;

/**
 * Work shared by every lookup in one text, so that a long line of openers
 * without partners costs one pass instead of one pass per opener.
 */
class Memo {
  private partners: Int32Array | null = null;
  /** Per mark: a scan from `from` found no closer up to `lineEnd`. */
  readonly noCloser = new Map<string, { from: number; lineEnd: number }>();
  constructor(private readonly s: string) {}

  /** The "]" matching the "[" at `i` on its line, or -1. */
  closingBracket(i: number): number {
    this.partners ??= this.matchBrackets();
    return this.partners[i];
  }

  private matchBrackets(): Int32Array {
    const s = this.s;
    const partners = new Int32Array(s.length).fill(-1);
    let open: number[] = [];
    for (let j = 0; j < s.length; j++) {
      const c = s[j];
      if (c === '\n') open = [];
      else if (c === '\\' && isAsciiPunct(s[j + 1])) j++;
      else if (c === '`') {
        const span = codeSpanAt(s, j);
        j = span ? span.end - 1 : j + runLength(s, j, '`') - 1;
      } else if (c === '[') open.push(j);
      else if (c === ']' && open.length) partners[open.pop()!] = j;
    }
    return partners;
  }
}

function runLength(s: string, i: number, c: string): number {
  let j = i;
  while (s[j] === c) j++;
  return j - i;
}

export function codeSpanAt(s: string, i: number): Found | null {
  if (s[i] !== '`') return null;
  const n = runLength(s, i, '`');
  for (let j = i + n; j < s.length && s[j] !== '\n'; ) {
    if (s[j] !== '`') {
      j++;
      continue;
    }
    const m = runLength(s, j, '`');
    if (m === n) {
      let text = s.slice(i + n, j);
      if (text.length === 0) return null;
      if (text.length > 2 && text[0] === ' ' && text[text.length - 1] === ' ' && text.trim() !== '') {
        text = text.slice(1, -1);
      }
      return { end: j + n, node: { type: 'code', text } };
    }
    j += m;
  }
  return null;
}

function linkAt(s: string, i: number, ctx: Context): Found | null {
  if (s[i] !== '[' || ctx.inLink || !ctx.formatted) return null;
  const close = ctx.memo.closingBracket(i);
  if (close < 0 || s[close + 1] !== '(') return null;
  const text = s.slice(i + 1, close);
  if (text.length === 0 || text.length > 999) return null;
  let depth = 0;
  let j = close + 2;
  for (; j < s.length; j++) {
    const c = s[j];
    if (isBlank(c)) return null;
    if (c === '(') depth++;
    else if (c === ')') {
      if (depth === 0) break;
      depth--;
    }
  }
  if (j >= s.length) return null;
  const raw = s.slice(close + 2, j);
  if (raw.length > 2048) return null;
  const href = checkAddress(raw);
  if (href === null) return null;
  return { end: j + 1, node: { type: 'link', href, children: parseText(text, { ...ctx, inLink: true }) } };
}

/** A bare link at `i`; `before` is the character in front of it when that is not in `s`. */
export function bareLinkAt(s: string, i: number, before: string | undefined = s[i - 1]): Found | null {
  const c = s[i];
  if (c !== 'h' && c !== 'H' && c !== 'm' && c !== 'M') return null;
  if (isLetterOrDigit(before) || before === '/' || before === '@') return null;
  BARE_LINK.lastIndex = i;
  const match = BARE_LINK.exec(s);
  if (!match) return null;
  const raw = match[0];
  const count = new Map<string, number>();
  for (const c of raw) if (c in PAIRS || c === '(' || c === '[' || c === '{') count.set(c, (count.get(c) ?? 0) + 1);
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
  if (checkAddress(link) !== link) return null;
  return { end: i + link.length, node: { type: 'link', href: link, children: [{ type: 'text', text: link }], auto: true } };
}

function mentionAt(s: string, i: number, ctx: Context): Found | null {
  if (s[i] !== '@' || ctx.inLink || isLetterOrDigit(s[i - 1])) return null;
  for (const mention of ctx.mentions) {
    if (mention.name.length === 0 || !s.startsWith(mention.name, i + 1)) continue;
    const end = i + 1 + mention.name.length;
    if (isLetterOrDigit(s[end])) continue;
    return { end, node: { type: 'mention', id: mention.id, name: mention.name } };
  }
  return null;
}

export function channelAt(s: string, i: number, before: string | undefined = s[i - 1]): Found | null {
  if (s[i] !== '#') return null;
  if (isLetterOrDigit(before) || before === '&' || before === '#' || before === '/') return null;
  CHANNEL.lastIndex = i;
  const match = CHANNEL.exec(s);
  if (!match) return null;
  const name = match[1].replace(/-+$/, '');
  return { end: i + 1 + name.length, node: { type: 'channel', name } };
}

/** Constructs that emphasis skips over when it looks for its closer. */
function atomAt(s: string, i: number, ctx: Context): Found | null {
  if (ctx.formatted) {
    const span = codeSpanAt(s, i) ?? linkAt(s, i, ctx);
    if (span) return span;
  }
  if (ctx.inLink) return null;
  return bareLinkAt(s, i) ?? mentionAt(s, i, ctx) ?? (ctx.formatted ? channelAt(s, i) : null);
}

function emphasisAt(s: string, i: number, ctx: Context): Found | null {
  const mark = s[i];
  const type = EMPHASIS_OF[mark];
  if (type === undefined || ctx.open.has(type) || !canOpen(s[i - 1], s[i + 1], mark)) return null;
  const failed = ctx.memo.noCloser.get(mark);
  if (failed && i > failed.from && i < failed.lineEnd) return null;
  let k = i + 1;
  for (; k < s.length && s[k] !== '\n'; k++) {
    if (s[k] === '\\' && isAsciiPunct(s[k + 1])) {
      k++;
      continue;
    }
    const atom = atomAt(s, k, ctx);
    if (atom) {
      k = atom.end - 1;
      continue;
    }
    if (s[k] === mark && k >= i + 2 && canClose(s[k - 1], s[k + 1], mark)) {
      const open = new Set(ctx.open).add(type);
      return { end: k + 1, node: { type, children: parseText(s.slice(i + 1, k), { ...ctx, open }) } };
    }
  }
  ctx.memo.noCloser.set(mark, { from: i, lineEnd: k });
  return null;
}

function push(out: Inline[], node: Inline) {
  const last = out[out.length - 1];
  if (node.type === 'text' && last?.type === 'text') last.text += node.text;
  else out.push(node);
}

/** Parses a text of its own (a whole block, or the inside of a link or emphasis). */
function parseText(s: string, ctx: Omit<Context, 'memo'>): Inline[] {
  return parseInline(s, { ...ctx, memo: new Memo(s) });
}

function parseInline(s: string, ctx: Context): Inline[] {
  const out: Inline[] = [];
  for (let i = 0; i < s.length; ) {
    if (ctx.formatted && s[i] === '\\' && isAsciiPunct(s[i + 1])) {
      push(out, { type: 'text', text: s[i + 1] });
      i += 2;
      continue;
    }
    const found = atomAt(s, i, ctx) ?? (ctx.formatted ? emphasisAt(s, i, ctx) : null);
    if (found) {
      push(out, found.node);
      i = found.end;
      continue;
    }
    // An unmatched run of backticks is literal as a whole.
    const n = ctx.formatted && s[i] === '`' ? runLength(s, i, '`') : 1;
    push(out, { type: 'text', text: s.slice(i, i + n) });
    i += n;
  }
  return out;
}

/** Reads the inline content of one block. */
export function readInline(s: string, options: InlineOptions, inLink = false): Inline[] {
  return parseText(s, { ...options, inLink, open: new Set() });
}
