import { canClose, canOpen, isAsciiPunct, isBlank } from '../dialect/chars';
import { bareLinkAt, channelAt } from '../dialect/inline';
import { EMPHASIS_CHAR, type Block, type EmphasisType, type Inline, type ListBlock } from '../dialect/nodes';
import { normaliseHref } from './href';

interface Context {
  inLink: boolean;
  inList: boolean;
  open: ReadonlySet<EmphasisType>;
  /** The first character written after these items, when known. */
  after: string | undefined;
}

const LINE_MARKER = /^[ \t]*(?:[-*] |>(?: |\n|$)|\d{1,9}\. )/;

/** Writes inline items after `line` (what this line already holds); answers the added text. */
class InlineWriter {
  out = '';
  constructor(private readonly prefix: string) {}

  private get written(): string {
    return this.prefix + this.out;
  }
  private get lastChar(): string | undefined {
    const w = this.written;
    return w.length ? w[w.length - 1] : undefined;
  }
  private get atLineStart(): boolean {
    const w = this.written;
    return /(^|\n)[ \t]*$/.test(w);
  }

  items(nodes: Inline[], ctx: Context) {
    const merged = mergeAdjacent(nodes);
    merged.forEach((node, k) => {
      const next = merged[k + 1];
      this.item(node, { ...ctx, after: next ? firstChar(next) : ctx.after });
    });
  }

  private item(node: Inline, ctx: Context) {
    switch (node.type) {
      case 'text':
        return this.text(node.text, ctx);
      case 'code':
        return this.code(node.text, ctx);
      case 'mention':
        this.out += `@${node.name}`;
        return;
      case 'channel':
        this.out += `#${node.name}`;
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
    const inner = new InlineWriter(this.written + mark);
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
    if (writable) this.out += mark + content + mark;
    else this.items(children, ctx);
  }

  private code(raw: string, ctx: Context) {
    const text = raw.replace(/\n/g, ' ');
    if (text === '') return;
    const longest = Math.max(0, ...(text.match(/`+/g) ?? []).map((r) => r.length));
    const fence = '`'.repeat(longest + 1);
    if (fence.length >= 3 && this.atLineStart) return this.text(text, ctx);
    const pad = text[0] === '`' || text[text.length - 1] === '`' || (text[0] === ' ' && text[text.length - 1] === ' ' && text.trim() !== '');
    this.out += pad ? `${fence} ${text} ${fence}` : `${fence}${text}${fence}`;
  }

  private link(href: string, children: Inline[], ctx: Context) {
    const address = normaliseHref(href);
    if (address === null || ctx.inLink) return this.items(children, ctx);
    const plain = children.length === 1 && children[0].type === 'text' ? children[0].text : null;
    if (plain === href && this.readsBareAs(href, ctx.after)) {
      this.out += href;
      return;
    }
    const inner = new InlineWriter(this.written + '[');
    inner.items(children, { ...ctx, inLink: true, after: ']' });
    this.out += `[${inner.out}](${encodeUnbalanced(href)})`;
  }

  /** Whether `href` written here bare reads back as a link of exactly that extent. */
  private readsBareAs(href: string, after: string | undefined): boolean {
    const probe = (this.lastChar ?? ' ') + href + (after ?? '');
    const found = bareLinkAt(probe, 1);
    return found !== null && found.end === 1 + href.length;
  }

  private text(text: string, ctx: Context) {
    for (let i = 0; i < text.length; i++) {
      const c = text[i];
      const rest = text.slice(i);
      if (!ctx.inLink && !ctx.inList && this.atLineStart && !isBlank(c) && LINE_MARKER.test(this.lineTail() + rest)) {
        this.writeMarker(rest);
        i += markerLength(rest) - 1;
        continue;
      }
      if (!ctx.inLink && (c === 'h' || c === 'H' || c === 'm' || c === 'M')) {
        const bare = bareLinkAt(this.written + text.slice(i), this.written.length);
        if (bare) {
          const link = text.slice(i, i + bare.end - this.written.length);
          const next = i + link.length < text.length ? text[i + link.length] : ctx.after;
          if (this.readsBareAs(link, next)) this.out += link;
          else this.out += `[${link}](${encodeUnbalanced(link)})`;
          i += link.length - 1;
          continue;
        }
      }
      const next = i + 1 < text.length ? text[i + 1] : ctx.after;
      this.out += this.escaped(c, next, text, i, ctx) + c;
    }
  }

  private lineTail(): string {
    const w = this.written;
    return w.slice(w.lastIndexOf('\n') + 1);
  }

  private writeMarker(rest: string) {
    const m = /^([ \t]*)(?:(\d{1,9})\.|([-*>]))/.exec(rest)!;
    this.out += m[2] !== undefined ? `${m[1]}${m[2]}\\.` : `${m[1]}\\${m[3]}`;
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
        return canOpen(before, next, c) || canClose(before, next, c) ? '\\' : '';
      case ']':
        return ctx.inLink || next === '(' ? '\\' : '';
      case '[':
        return ctx.inLink ? '\\' : '';
      case '#':
        return !ctx.inLink && channelAt((before ?? ' ') + text.slice(i), 1) ? '\\' : '';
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
    case 'link':
      return '[';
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

function writeCode(language: string | null, text: string): string {
  const runs = text.split('\n').map((line) => /^ {0,3}(`{3,})/.exec(line)?.[1].length ?? 0);
  const fence = '`'.repeat(Math.max(3, Math.max(0, ...runs) + 1));
  const lang = language && /^[A-Za-z0-9_#+.-]{1,32}$/.test(language) ? language : '';
  return `${fence}${lang}\n${text ? `${text}\n` : ''}${fence}`;
}

function writeList(list: ListBlock, indent: string): string[] {
  return list.items.flatMap((item, k) => {
    const marker = list.ordered ? `${list.start + k}.` : '-';
    const head = `${indent}${marker} `;
    const lines = writeInline(item.children, head, true).split('\n');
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
      return writeInline(block.children, '', false);
    case 'quote':
      return writeInline(block.children, '> ', false)
        .split('\n')
        .map((line) => (line === '' ? '>' : `> ${line}`))
        .join('\n');
    case 'code':
      return writeCode(block.language, block.text);
    case 'list':
      return writeList(block, '').join('\n');
  }
}

/** Writes blocks as dialect text that reads back as the same blocks. */
export function writeBlocks(blocks: Block[]): string {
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
