import type { Block, Inline, ListBlock } from '../core/surface.gen';
import { normaliseHref } from './href';
import { bareLinkEnd, canClose, canOpen, isAsciiPunct, isBlank, isLetterOrDigit, startsChannel } from './reading';

export type EmphasisType = 'bold' | 'italic' | 'strike';
const EMPHASIS_CHAR: Record<EmphasisType, string> = { bold: '*', italic: '_', strike: '~' };

interface Context {
  inLink: boolean;
  inList: boolean;
  open: ReadonlySet<EmphasisType>;
  /** The first character written after these items, when known. */
  after: string | undefined;
  /** The text of the next item when it is plain text, and whether nothing comes after that. */
  nextText?: { text: string; last: boolean };
}

const LINE_MARKER = /^[ \t]*(?:[-*] |>(?: |\n|$)|\d{1,9}\. )/;

/** Writes inline items after `line` (what this line already holds); answers the added text. */
class InlineWriter {
  out = '';
  /** The last character written before or by this writer. */
  private lastChar: string | undefined;
  /** Whether the current line holds only spaces and tabs so far, and which. */
  private lineBlank = true;
  private indent = '';

  constructor(prefix: string) {
    this.track(prefix);
  }

  /** A writer that continues where this one stands, after `extra`. */
  private child(extra: string): InlineWriter {
    const writer = new InlineWriter('');
    writer.lastChar = this.lastChar;
    writer.lineBlank = this.lineBlank;
    writer.indent = this.indent;
    writer.track(extra);
    return writer;
  }

  private track(text: string) {
    if (!text) return;
    const newline = text.lastIndexOf('\n');
    const line = newline >= 0 ? text.slice(newline + 1) : text;
    if (newline >= 0) {
      this.lineBlank = true;
      this.indent = '';
    }
    if (this.lineBlank && /^[ \t]*$/.test(line)) this.indent += line;
    else this.lineBlank = false;
    this.lastChar = text[text.length - 1];
  }

  private append(text: string) {
    this.out += text;
    this.track(text);
  }

  items(nodes: Inline[], ctx: Context) {
    const merged = mergeAdjacent(nodes);
    merged.forEach((node, k) => {
      const next = merged[k + 1];
      const nextText = next?.type === 'text' ? { text: next.text, last: k + 2 >= merged.length && ctx.after === undefined } : undefined;
      this.item(node, { ...ctx, after: next ? firstChar(next) : ctx.after, nextText });
    });
  }

  private item(node: Inline, ctx: Context) {
    switch (node.type) {
      case 'text':
        return this.text(node.text, ctx);
      case 'code':
        return this.code(node.text, ctx);
      case 'mention':
        this.append(`@${node.name}`);
        return;
      case 'channel':
        this.append(`#${node.name}`);
        return;
      case 'link':
        return this.link(node.href, node.children, ctx);
      default:
        return this.emphasis(node.type, node.children, ctx);
    }
  }

  private emphasis(type: EmphasisType, children: Inline[], ctx: Context) {
    const mark = EMPHASIS_CHAR[type];
    if (ctx.open.has(type)) return this.items(children, ctx);
    const before = this.lastChar;
    const inner = this.child(mark);
    inner.items(children, { ...ctx, open: new Set(ctx.open).add(type), after: mark });
    const content = inner.out;
    const writable =
      content.length > 0 &&
      !content.includes('\n') &&
      !isBlank(content[0]) &&
      !isBlank(content[content.length - 1]) &&
      content[0] !== mark &&
      canOpen(before, content[0], mark) &&
      canClose(content[content.length - 1], ctx.after, mark);
    if (writable) this.append(mark + content + mark);
    else this.items(children, ctx);
  }

  private code(raw: string, ctx: Context) {
    const text = raw.replace(/\n/g, ' ');
    if (text === '') return;
    const longest = Math.max(0, ...(text.match(/`+/g) ?? []).map((r) => r.length));
    const fence = '`'.repeat(longest + 1);
    if (fence.length >= 3 && this.lineBlank) return this.text(text, ctx);
    const pad = text[0] === '`' || text[text.length - 1] === '`' || (text[0] === ' ' && text[text.length - 1] === ' ' && text.trim() !== '');
    this.append(pad ? `${fence} ${text} ${fence}` : `${fence}${text}${fence}`);
  }

  private link(href: string, children: Inline[], ctx: Context) {
    const address = normaliseHref(href);
    if (address === null || ctx.inLink) return this.items(children, ctx);
    const plain = children.length === 1 && children[0].type === 'text' ? children[0].text : null;
    const following = ctx.nextText ? ctx.nextText.text : (ctx.after ?? '');
    const complete = ctx.nextText ? ctx.nextText.last : ctx.after === undefined;
    if (plain === href && this.readsBareAs(href, following, complete)) {
      this.append(href);
      return;
    }
    const inner = this.child('[');
    inner.items(children, { ...ctx, inLink: true, after: ']' });
    this.append(`[${inner.out}](${encodeUnbalanced(href)})`);
  }

  /**
   * Whether `href` written here bare reads back as a link of exactly that
   * extent. `following` is what is known to come after it; unless it holds a
   * character that ends any bare link, what follows it is unknown and the
   * answer is no.
   */
  private readsBareAs(href: string, following: string, complete: boolean): boolean {
    const end = bareLinkEnd(href + following, 0, this.lastChar);
    const bounded = complete || /[\s<>"\\`]/.test(following);
    return bounded && end === href.length;
  }

  private text(text: string, ctx: Context) {
    for (let i = 0; i < text.length; i++) {
      const c = text[i];
      if (!ctx.inLink && !ctx.inList && this.lineBlank && !isBlank(c) && LINE_MARKER.test(this.indent + text.slice(i, i + 16))) {
        this.writeMarker(text.slice(i, i + 16));
        i += markerLength(text.slice(i, i + 16)) - 1;
        continue;
      }
      if (!ctx.inLink && (c === 'h' || c === 'H' || c === 'm' || c === 'M')) {
        const end = bareLinkEnd(text, i, this.lastChar);
        if (end !== null) {
          const link = text.slice(i, end);
          const following = text.slice(i + link.length) + (ctx.after ?? '');
          this.append(this.readsBareAs(link, following, ctx.after === undefined) ? link : `[${link}](${encodeUnbalanced(link)})`);
          i += link.length - 1;
          continue;
        }
      }
      const next = i + 1 < text.length ? text[i + 1] : ctx.after;
      this.append(this.escaped(c, next, text, i, ctx) + c);
    }
  }

  private writeMarker(rest: string) {
    const m = /^([ \t]*)(?:(\d{1,9})\.|([-*>]))/.exec(rest)!;
    this.append(m[2] !== undefined ? `${m[1]}${m[2]}\\.` : `${m[1]}\\${m[3]}`);
  }

  private escaped(c: string, next: string | undefined, text: string, i: number, ctx: Context): string {
    const before = this.lastChar;
    switch (c) {
      case '\\':
        return next === undefined || isAsciiPunct(next) || /[hHmM]/.test(next) ? '\\' : '';
      case '`':
        return '\\';
      case '*':
      case '_':
      case '~':
      {
        // The next character may itself be written escaped, so a backslash may follow.
        const nexts = isAsciiPunct(next) ? [next, '\\'] : [next];
        return nexts.some((n) => canOpen(before, n, c) || canClose(before, n, c)) ? '\\' : '';
      }
      case ']':
        return ctx.inLink || next === '(' ? '\\' : '';
      case '[':
        return ctx.inLink ? '\\' : '';
      case '@':
        // A literal "@" that could start a member's name stays literal.
        return !ctx.inLink && !isLetterOrDigit(before) && isLetterOrDigit(next) ? '\\' : '';
      case '#':
        return !ctx.inLink && startsChannel(text, i, before) ? '\\' : '';
      default:
        return '';
    }
  }
}

function markerLength(rest: string): number {
  return /^[ \t]*(?:\d{1,9}\.|[-*>])/.exec(rest)![0].length;
}

function firstChar(node: Inline): string | undefined {
  switch (node.type) {
    case 'text':
    case 'code':
      return node.type === 'code' ? '`' : node.text[0];
    case 'mention':
      return '@';
    case 'channel':
      return '#';
    case 'link': {
      // A link whose text is its address is usually written bare.
      const only = node.children.length === 1 && node.children[0].type === 'text' ? node.children[0].text : null;
      return only === node.href ? only[0] : '[';
    }
    default:
      return EMPHASIS_CHAR[node.type];
  }
}

function mergeAdjacent(nodes: Inline[]): Inline[] {
  const out: Inline[] = [];
  for (const node of nodes) {
    const last = out[out.length - 1];
    if ((node.type === 'text' || node.type === 'code') && last?.type === node.type) {
      out[out.length - 1] = { type: node.type, text: last.text + node.text };
    } else out.push(node);
  }
  return out;
}

function encodeUnbalanced(href: string): string {
  let depth = 0;
  let balanced = true;
  for (const c of href) {
    if (c === '(') depth++;
    else if (c === ')' && --depth < 0) balanced = false;
  }
  if (balanced && depth === 0) return href;
  return href.replace(/\(/g, '%28').replace(/\)/g, '%29');
}

export function writeInline(nodes: Inline[], prefix: string, inList: boolean): string {
  const writer = new InlineWriter(prefix);
  writer.items(nodes, { inLink: false, inList, open: new Set(), after: undefined });
  return writer.out;
}

function writeCode(language: string | undefined, text: string): string {
  const runs = text.split('\n').map((line) => /^ {0,3}(`{3,})/.exec(line)?.[1].length ?? 0);
  const fence = '`'.repeat(Math.max(3, Math.max(0, ...runs) + 1));
  const lang = language && /^[A-Za-z0-9_#+.-]{1,32}$/.test(language) ? language : '';
  return `${fence}${lang}\n${text ? `${text}\n` : ''}${fence}`;
}

function writeList(list: ListBlock, indent: string): string[] {
  return list.items.flatMap((item, k) => {
    const marker = list.ordered ? `${list.start + k}.` : '-';
    const head = `${indent}${marker} `;
    const lines = writeInline(item.content, head, true).split('\n');
    const continuation = `${indent}  `;
    return [
      head + lines[0],
      ...lines.slice(1).map((line) => continuation + line),
      ...item.lists.flatMap((nested) => writeList(nested, '  ')),
    ];
  });
}

function writeBlock(block: Block): string {
  switch (block.type) {
    case 'paragraph':
      return writeInline(block.content, '', false);
    case 'quote':
      return writeInline(block.content, '> ', false)
        .split('\n')
        .map((line) => (line === '' ? '>' : `> ${line}`))
        .join('\n');
    case 'code_block':
      return writeCode(block.language, block.text);
    case 'list':
      return writeList(block, '').join('\n');
  }
}

/** Drops white space at the very end of inline content, where the body ends. */
function trimTrailing(nodes: Inline[]): Inline[] {
  const out = [...nodes];
  for (;;) {
    const last = out[out.length - 1];
    if (last?.type !== 'text') return out;
    const text = last.text.replace(/\s+$/, '');
    if (text) {
      out[out.length - 1] = { type: 'text', text };
      return out;
    }
    out.pop();
  }
}

/**
 * The list without white space at its very end. An item left empty there
 * would be written as a bare marker, which reads back as text, so it goes
 * like the white space it is; null when no item is left.
 */
function trimListEnd(list: ListBlock): ListBlock | null {
  const items = [...list.items];
  while (items.length) {
    const last = items[items.length - 1];
    const nested = last.lists.length ? trimListEnd(last.lists[last.lists.length - 1]) : null;
    const lists = last.lists.length ? [...last.lists.slice(0, -1), ...(nested ? [nested] : [])] : last.lists;
    const content = lists.length ? last.content : trimTrailing(last.content);
    if (content.length || lists.length) {
      items[items.length - 1] = { content, lists };
      return { ...list, items };
    }
    items.pop();
  }
  return null;
}

function trimLastBlock(block: Block): Block | null {
  if (block.type === 'paragraph' || block.type === 'quote') return { ...block, content: trimTrailing(block.content) };
  if (block.type === 'list') return trimListEnd(block);
  return block;
}

/** Writes blocks as dialect text that reads back as the same blocks. */
export function writeBlocks(all: Block[]): string {
  const blocks = [...all];
  while (blocks.length) {
    const last = trimLastBlock(blocks[blocks.length - 1]);
    if (last) {
      blocks[blocks.length - 1] = last;
      break;
    }
    blocks.pop();
  }
  let out = '';
  blocks.forEach((block, k) => {
    const text = writeBlock(block);
    if (k > 0) {
      const prev = blocks[k - 1];
      const gap =
        (prev.type === 'list' && block.type === 'list') ||
        (prev.type === 'quote' && block.type === 'quote') ||
        (prev.type === 'list' && /^[ \t]/.test(text));
      out += gap ? '\n\n' : '\n';
    }
    out += text;
  });
  return out.replace(/\s+$/, '');
}
