import { readInline, type InlineOptions } from './inline';
import type { Block, Inline, ListBlock, ListItem, MentionRef } from './nodes';

const FENCE = /^ {0,3}(`{3,})(.*)$/;
const LANGUAGE_ONLY = /^[ \t]*([A-Za-z0-9_#+.-]{0,32})[ \t]*$/;
const QUOTE = /^ {0,3}>(?: (.*))?$/;
const ITEM = /^([ \t]*)([-*]|\d{1,9}\.) (.*\S.*)$/;

interface CodeFound {
  block: Block;
  next: number;
}

function columns(indent: string): number {
  let n = 0;
  for (const c of indent) n += c === '\t' ? 4 : 1;
  return n;
}

function trailingTicks(line: string, n: number): RegExpExecArray | null {
  const m = /^(.*?)(`+)[ \t]*$/.exec(line);
  return m && m[2].length >= n ? m : null;
}

/** A fenced code block starting at line `i`, or null when the fence does not make one. */
function codeAt(lines: string[], i: number): CodeFound | null {
  const fence = FENCE.exec(lines[i]);
  if (!fence) return null;
  const n = fence[1].length;
  const rest = fence[2];
  const language = LANGUAGE_ONLY.exec(rest);
  if (language) {
    const closing = new RegExp(`^ {0,3}\`{${n},}[ \\t]*$`);
    let j = i + 1;
    while (j < lines.length && !closing.test(lines[j])) j++;
    return {
      block: { type: 'code', language: language[1] ? language[1].toLowerCase() : null, text: lines.slice(i + 1, j).join('\n') },
      next: Math.min(j + 1, lines.length),
    };
  }
  const sameLine = trailingTicks(rest, n);
  if (sameLine && sameLine[1].length > 0) {
    return { block: { type: 'code', language: null, text: sameLine[1] }, next: i + 1 };
  }
  for (let j = i + 1; j < lines.length; j++) {
    const end = trailingTicks(lines[j], n);
    if (!end) continue;
    const code = [rest, ...lines.slice(i + 1, j)];
    if (end[1].length > 0) code.push(end[1]);
    return { block: { type: 'code', language: null, text: code.join('\n') }, next: j + 1 };
  }
  return null;
}

const startsBlock = (lines: string[], i: number) =>
  QUOTE.test(lines[i]) || ITEM.test(lines[i]) || codeAt(lines, i) !== null;

function readList(lines: string[], i: number, inline: (s: string) => Inline[]): { block: ListBlock; next: number } {
  const first = ITEM.exec(lines[i])!;
  const ordered = (m: RegExpExecArray) => m[2] !== '-' && m[2] !== '*';
  const listOf = (m: RegExpExecArray): { list: ListBlock; texts: string[][] } => ({
    list: { type: 'list', ordered: ordered(m), start: ordered(m) ? parseInt(m[2], 10) : 1, items: [] },
    texts: [],
  });
  const top = listOf(first);
  let nested: { list: ListBlock; texts: string[][] } | null = null;
  let lastTexts: string[] | null = null;
  const nestedTexts: Array<{ list: ListBlock; texts: string[][] }> = [];
  let j = i;
  for (; j < lines.length; j++) {
    const line = lines[j];
    const item = ITEM.exec(line);
    if (item) {
      const deep = columns(item[1]) >= 2 && top.list.items.length > 0;
      if (!deep) {
        if (ordered(item) !== top.list.ordered) break;
        nested = null;
        lastTexts = [item[3]];
        top.list.items.push({ children: [], lists: [] });
        top.texts.push(lastTexts);
        continue;
      }
      if (!nested || nested.list.ordered !== ordered(item)) {
        nested = listOf(item);
        top.list.items[top.list.items.length - 1].lists.push(nested.list);
        nestedTexts.push(nested);
      }
      lastTexts = [item[3]];
      nested.list.items.push({ children: [], lists: [] });
      nested.texts.push(lastTexts);
      continue;
    }
    if (/^[ \t]{2,}\S/.test(line) && !QUOTE.test(line) && codeAt(lines, j) === null && lastTexts) {
      lastTexts.push(line.replace(/^[ \t]+/, ''));
      continue;
    }
    break;
  }
  const fill = (items: ListItem[], texts: string[][]) =>
    items.forEach((item, k) => (item.children = inline(texts[k].join('\n'))));
  fill(top.list.items, top.texts);
  for (const n of nestedTexts) fill(n.list.items, n.texts);
  return { block: top.list, next: j };
}

function readBlocks(text: string, inline: (s: string) => Inline[]): Block[] {
  const lines = text.split('\n');
  const blocks: Block[] = [];
  for (let i = 0; i < lines.length; ) {
    const code = codeAt(lines, i);
    if (code) {
      blocks.push(code.block);
      i = code.next;
      continue;
    }
    if (QUOTE.test(lines[i])) {
      const texts: string[] = [];
      for (let m = QUOTE.exec(lines[i]); m; m = i < lines.length ? QUOTE.exec(lines[i]) : null) {
        texts.push(m[1] ?? '');
        i++;
      }
      blocks.push({ type: 'quote', children: inline(texts.join('\n')) });
      continue;
    }
    if (ITEM.test(lines[i])) {
      const list = readList(lines, i, inline);
      blocks.push(list.block);
      i = list.next;
      continue;
    }
    const start = i;
    i++;
    while (i < lines.length && !startsBlock(lines, i)) i++;
    const paragraph = lines.slice(start, i);
    while (paragraph.length && paragraph[0].trim() === '') paragraph.shift();
    while (paragraph.length && paragraph[paragraph.length - 1].trim() === '') paragraph.pop();
    if (paragraph.length) blocks.push({ type: 'paragraph', children: inline(paragraph.join('\n')) });
  }
  return blocks;
}

/** Parses a message body; never throws (a fault reads the whole body as plain text). */
export function parseBody(body: string, format: 'md' | undefined | null, mentions: MentionRef[] = []): Block[] {
  const text = body.replace(/\r\n?/g, '\n');
  const options: InlineOptions = {
    formatted: format === 'md',
    mentions: [...mentions].sort((a, b) => b.name.length - a.name.length),
  };
  const inline = (s: string) => readInline(s, options);
  try {
    if (!options.formatted) return text === '' ? [] : [{ type: 'paragraph', children: inline(text) }];
    return readBlocks(text, inline);
  } catch {
    return [{ type: 'paragraph', children: [{ type: 'text', text }] }];
  }
}
