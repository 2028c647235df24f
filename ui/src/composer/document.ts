import type { Mark, Node as PMNode } from 'prosemirror-model';
import type { Block, ComposerValue, Inline, ListBlock, ListItem } from '../core/surface.gen';
import { schema } from './schema';
import { writeBlocks, type EmphasisType } from './write';

/** One inline piece of the document with the marks it carries. */
interface Piece {
  node: Inline;
  link: string | null;
  emphasis: Set<EmphasisType>;
}

interface Reading {
  formatted: boolean;
  mentions: string[];
}

const EMPHASIS_ORDER: EmphasisType[] = ['bold', 'italic', 'strike'];

function piecesOf(block: PMNode, reading: Reading): Piece[] {
  const pieces: Piece[] = [];
  block.forEach((child) => {
    const link = child.marks.find((m) => m.type.name === 'link')?.attrs.href ?? null;
    const emphasis = new Set(child.marks.map((m) => m.type.name).filter((n): n is EmphasisType => EMPHASIS_ORDER.includes(n as EmphasisType)));
    if (child.marks.length > 0) reading.formatted = true;
    let node: Inline | null = null;
    if (child.isText) {
      node = child.marks.some((m) => m.type.name === 'code') ? { type: 'code', text: child.text! } : { type: 'text', text: child.text! };
    } else if (child.type.name === 'hard_break') node = { type: 'text', text: '\n' };
    else if (child.type.name === 'mention') {
      const id = String(child.attrs.id);
      if (!reading.mentions.includes(id)) reading.mentions.push(id);
      node = { type: 'mention', id, name: String(child.attrs.label) };
    } else if (child.type.name === 'channel') {
      reading.formatted = true;
      node = { type: 'channel', name: String(child.attrs.label) };
    } else if (child.textContent) node = { type: 'text', text: child.textContent };
    if (node) pieces.push({ node, link, emphasis });
  });
  return pieces;
}

/** Moves white space at either end of an emphasis group outside it. */
function wrapTrimmed(type: EmphasisType, children: Inline[]): Inline[] {
  const lead: Inline[] = [];
  const trail: Inline[] = [];
  const first = children[0];
  if (first?.type === 'text') {
    const m = /^\s+/.exec(first.text);
    if (m) {
      lead.push({ type: 'text', text: m[0] });
      children = first.text.length === m[0].length ? children.slice(1) : [{ type: 'text', text: first.text.slice(m[0].length) }, ...children.slice(1)];
    }
  }
  const last = children[children.length - 1];
  if (last?.type === 'text') {
    const m = /\s+$/.exec(last.text);
    if (m) {
      trail.push({ type: 'text', text: m[0] });
      const kept = last.text.slice(0, -m[0].length);
      children = kept ? [...children.slice(0, -1), { type: 'text', text: kept }] : children.slice(0, -1);
    }
  }
  return children.length ? [...lead, { type, children }, ...trail] : [...lead, ...trail];
}

function groupEmphasis(pieces: Piece[], level: number): Inline[] {
  if (level >= EMPHASIS_ORDER.length) return pieces.map((p) => p.node);
  const type = EMPHASIS_ORDER[level];
  const out: Inline[] = [];
  for (let i = 0; i < pieces.length; ) {
    const marked = pieces[i].emphasis.has(type);
    let j = i;
    while (j < pieces.length && pieces[j].emphasis.has(type) === marked) j++;
    const inner = groupEmphasis(pieces.slice(i, j), level + 1);
    out.push(...(marked ? wrapTrimmed(type, inner) : inner));
    i = j;
  }
  return out;
}

function groupInline(pieces: Piece[]): Inline[] {
  const out: Inline[] = [];
  for (let i = 0; i < pieces.length; ) {
    const href = pieces[i].link;
    let j = i;
    while (j < pieces.length && pieces[j].link === href) j++;
    const inner = groupEmphasis(pieces.slice(i, j), 0);
    out.push(...(href === null ? inner : [{ type: 'link' as const, href, auto: false, children: inner }]));
    i = j;
  }
  return out;
}

const NEWLINE: Inline = { type: 'text', text: '\n' };

function joinedInline(blocks: PMNode[], reading: Reading): Inline[] {
  return blocks.flatMap((block, k) => [...(k > 0 ? [NEWLINE] : []), ...groupInline(piecesOf(block, reading))]);
}

function listOf(node: PMNode, reading: Reading): ListBlock {
  const ordered = node.type.name === 'ordered_list';
  const items: ListItem[] = [];
  node.forEach((item) => {
    const paragraphs: PMNode[] = [];
    const lists: ListBlock[] = [];
    item.forEach((child) => (child.type.name === 'paragraph' ? paragraphs.push(child) : lists.push(listOf(child, reading))));
    items.push({ content: joinedInline(paragraphs, reading), lists });
  });
  return { type: 'list', ordered, start: ordered ? Number(node.attrs.start) || 1 : 1, items };
}

function blockOf(node: PMNode, reading: Reading): Block {
  switch (node.type.name) {
    case 'code_block':
      reading.formatted = true;
      return node.attrs.language
        ? { type: 'code_block', language: String(node.attrs.language), text: node.textContent }
        : { type: 'code_block', text: node.textContent };
    case 'blockquote': {
      reading.formatted = true;
      const paragraphs: PMNode[] = [];
      node.forEach((p) => paragraphs.push(p));
      return { type: 'quote', content: joinedInline(paragraphs, reading) };
    }
    case 'bullet_list':
    case 'ordered_list':
      reading.formatted = true;
      return listOf(node, reading);
    default:
      return { type: 'paragraph', content: groupInline(piecesOf(node, reading)) };
  }
}

const plainOf = (nodes: Inline[]): string =>
  nodes.map((n) => (n.type === 'mention' ? `@${n.name}` : n.type === 'text' || n.type === 'code' ? n.text : '')).join('');

const blankParagraph = (node: PMNode) => node.type.name === 'paragraph' && node.textContent.trim() === '' && !hasAtoms(node);
const hasAtoms = (node: PMNode) => {
  let found = false;
  node.forEach((child) => (found ||= child.type.name === 'mention' || child.type.name === 'channel'));
  return found;
};

/** The composer's document as the value message content carries. */
export function serialize(doc: PMNode): ComposerValue {
  const nodes: PMNode[] = [];
  doc.forEach((node) => nodes.push(node));
  while (nodes.length && blankParagraph(nodes[0])) nodes.shift();
  while (nodes.length && blankParagraph(nodes[nodes.length - 1])) nodes.pop();
  const reading: Reading = { formatted: false, mentions: [] };
  const blocks = nodes.map((node) => blockOf(node, reading));
  if (!reading.formatted) {
    const body = blocks.map((b) => (b.type === 'paragraph' ? plainOf(b.content) : '')).join('\n').replace(/\s+$/, '');
    return { body, mentions: reading.mentions };
  }
  return { body: writeBlocks(blocks), format: 'md', mentions: reading.mentions };
}

function inlineNodes(nodes: Inline[], formatted: boolean, marks: readonly Mark[] = []): PMNode[] {
  return nodes.flatMap((node): PMNode[] => {
    switch (node.type) {
      case 'text':
        return node.text.split('\n').flatMap((part, k) => [
          ...(k > 0 ? [schema.nodes.hard_break.create()] : []),
          ...(part ? [schema.text(part, marks)] : []),
        ]);
      case 'code':
        return [schema.text(node.text, schema.marks.code.create().addToSet(marks))];
      case 'mention':
        return [schema.nodes.mention.create({ id: node.id, label: node.name }, null, marks)];
      case 'channel':
        return [schema.nodes.channel.create({ label: node.name }, null, marks)];
      case 'link':
        if (!formatted) return [schema.text(node.href, marks)];
        return inlineNodes(node.children, formatted, schema.marks.link.create({ href: node.href }).addToSet(marks));
      default:
        return inlineNodes(node.children, formatted, schema.marks[node.type].create().addToSet(marks));
    }
  });
}

function listNode(list: ListBlock, formatted: boolean): PMNode {
  const items = list.items.map((item) =>
    schema.nodes.list_item.create(null, [
      schema.nodes.paragraph.create(null, inlineNodes(item.content, formatted)),
      ...item.lists.map((nested) => listNode(nested, formatted)),
    ]),
  );
  return list.ordered ? schema.nodes.ordered_list.create({ start: list.start }, items) : schema.nodes.bullet_list.create(null, items);
}

/**
 * The editing document for a stored value, from the blocks the core parsed
 * its body into (with its format and mentions). Links of a plain body go
 * back to the text of their address.
 */
export function bodyToContent(parsed: Block[], format: 'md' | undefined | null): PMNode {
  const formatted = format === 'md';
  const blocks = parsed.map((block): PMNode => {
    switch (block.type) {
      case 'paragraph':
        return schema.nodes.paragraph.create(null, inlineNodes(block.content, formatted));
      case 'code_block':
        return schema.nodes.code_block.create({ language: block.language ?? null }, block.text ? schema.text(block.text) : null);
      case 'quote':
        return schema.nodes.blockquote.create(null, schema.nodes.paragraph.create(null, inlineNodes(block.content, formatted)));
      case 'list':
        return listNode(block, formatted);
    }
  });
  return schema.nodes.doc.create(null, blocks.length ? blocks : schema.nodes.paragraph.create());
}
