// A Word file as the viewer draws it: paragraphs (headings, list items) of
// text runs and pictures, and tables. Only the text and its structure are
// kept; nothing in the file is ever treated as markup or followed as a link.
import { attribute, childNamed, childrenNamed, descendantNamed, relationshipAttribute, type OfficeZip, type Picture } from './office-zip';

export type Run = { text: string; bold: boolean; italic: boolean } | { picture: string };

export interface Paragraph {
  type: 'paragraph';
  /** 1 to 6 for a heading, else 0. */
  heading: number;
  list: { ordered: boolean; level: number; marker: string } | null;
  runs: Run[];
}

export interface Table {
  type: 'table';
  rows: Block[][][];
}

export type Block = Paragraph | Table;

export interface DocxModel {
  blocks: Block[];
  /** Pictures by part path. */
  pictures: Map<string, Picture>;
}

// Deeper nesting (tables in tables, fields in fields) is left out rather than
// walked: a hostile file could nest deeply enough to exhaust the stack.
const MAX_DEPTH = 48;
const MAX_LIST_LEVEL = 8;

const on = (flag: Element | null) => flag !== null && !['0', 'false', 'off'].includes(attribute(flag, 'val') ?? '');

/** Heading levels of the styles by id: from the style's name ("heading 2", "Title") or its outline level. */
function headingStyles(zip: OfficeZip, stylesPath: string | undefined): Map<string, number> {
  const levels = new Map<string, number>();
  const root = stylesPath ? zip.xml(stylesPath)?.documentElement : null;
  for (const style of childrenNamed(root, 'style')) {
    const id = attribute(style, 'styleId');
    const name = (attribute(childNamed(style, 'name'), 'val') ?? '').trim().toLowerCase();
    const outline = Number(attribute(childNamed(childNamed(style, 'pPr'), 'outlineLvl'), 'val'));
    const fromName = name === 'title' ? 1 : Number(/^heading (\d)$/.exec(name)?.[1] ?? 0);
    const level = fromName || (Number.isInteger(outline) && outline >= 0 && outline < 6 ? outline + 1 : 0);
    if (id && level >= 1 && level <= 6) levels.set(id, level);
  }
  return levels;
}

/** Whether each list (by num id) counts at each level, rather than showing bullets. */
function listFormats(zip: OfficeZip, numberingPath: string | undefined): (numId: string, level: number) => boolean {
  const root = numberingPath ? zip.xml(numberingPath)?.documentElement : null;
  const abstract = new Map<string, Element>();
  for (const node of childrenNamed(root, 'abstractNum')) abstract.set(attribute(node, 'abstractNumId') ?? '', node);
  const lists = new Map<string, Element>();
  for (const num of childrenNamed(root, 'num')) {
    const definition = abstract.get(attribute(childNamed(num, 'abstractNumId'), 'val') ?? '');
    if (definition) lists.set(attribute(num, 'numId') ?? '', definition);
  }
  return (numId, level) => {
    const lvl = childrenNamed(lists.get(numId), 'lvl').find((node) => attribute(node, 'ilvl') === String(level));
    const format = attribute(childNamed(lvl, 'numFmt'), 'val');
    return format !== null && format !== 'bullet' && format !== 'none';
  };
}

/** The Word document in `zip`, or null when it holds none. */
export function readDocx(zip: OfficeZip): DocxModel | null {
  const documentPath = 'word/document.xml';
  const body = childNamed(zip.xml(documentPath)?.documentElement, 'body');
  if (!body) return null;
  const rels = zip.relationships(documentPath);
  const targetOf = (suffix: string) => [...rels.values()].find((path) => path.endsWith(suffix));
  const headings = headingStyles(zip, targetOf('styles.xml'));
  const ordered = listFormats(zip, targetOf('numbering.xml'));
  const pictures = new Map<string, Picture>();
  // Numbers of ordered lists: per list, per level; a shallower item restarts the deeper levels.
  const counters = new Map<string, number[]>();

  const pictureRun = (id: string | null): Run[] => {
    const path = id ? rels.get(id) : undefined;
    const picture = path ? zip.picture(path) : null;
    if (!path || !picture) return [];
    pictures.set(path, picture);
    return [{ picture: path }];
  };

  const runsOf = (node: Element, depth: number): Run[] => {
    if (depth > MAX_DEPTH) return [];
    const runs: Run[] = [];
    for (const child of Array.from(node.children)) {
      switch (child.localName) {
        case 'r': {
          const props = childNamed(child, 'rPr');
          const style = { bold: on(childNamed(props, 'b')), italic: on(childNamed(props, 'i')) };
          for (const piece of Array.from(child.children)) {
            if (piece.localName === 't') runs.push({ text: piece.textContent ?? '', ...style });
            else if (piece.localName === 'tab') runs.push({ text: '\t', ...style });
            else if (piece.localName === 'br' || piece.localName === 'cr') runs.push({ text: '\n', ...style });
            else if (piece.localName === 'drawing') runs.push(...pictureRun(relationshipAttribute(descendantNamed(piece, 'blip'), 'embed')));
            else if (piece.localName === 'pict') runs.push(...pictureRun(relationshipAttribute(descendantNamed(piece, 'imagedata'), 'id')));
          }
          break;
        }
        // Properties, and text the author deleted with changes tracked.
        case 'pPr':
        case 'del':
          break;
        // Links, tracked insertions, content controls, fields: their runs count, their targets do not.
        default:
          runs.push(...runsOf(child, depth + 1));
      }
    }
    return runs;
  };

  const listOf = (props: Element | null): Paragraph['list'] => {
    const numbering = childNamed(props, 'numPr');
    const numId = attribute(childNamed(numbering, 'numId'), 'val');
    if (!numId || numId === '0') return null;
    const level = Math.min(Math.max(Number(attribute(childNamed(numbering, 'ilvl'), 'val')) || 0, 0), MAX_LIST_LEVEL);
    const counts = counters.get(numId) ?? [];
    counts.length = level + 1;
    counts[level] = (counts[level] ?? 0) + 1;
    counters.set(numId, counts);
    const numbered = ordered(numId, level);
    return { ordered: numbered, level, marker: numbered ? `${counts[level]}.` : '•' };
  };

  const paragraph = (node: Element, depth: number): Paragraph => {
    const props = childNamed(node, 'pPr');
    const style = attribute(childNamed(props, 'pStyle'), 'val') ?? '';
    const heading = headings.get(style) ?? Number(/^heading([1-6])$/i.exec(style)?.[1] ?? 0);
    return { type: 'paragraph', heading, list: listOf(props), runs: runsOf(node, depth + 1) };
  };

  const blocksOf = (node: Element, depth: number): Block[] => {
    if (depth > MAX_DEPTH) return [];
    const blocks: Block[] = [];
    for (const child of Array.from(node.children)) {
      if (child.localName === 'p') blocks.push(paragraph(child, depth));
      else if (child.localName === 'tbl') {
        const rows = childrenNamed(child, 'tr').map((row) => childrenNamed(row, 'tc').map((cell) => blocksOf(cell, depth + 1)));
        blocks.push({ type: 'table', rows });
      } else if (child.localName === 'sdt') blocks.push(...blocksOf(childNamed(child, 'sdtContent') ?? child, depth + 1));
    }
    return blocks;
  };

  return { blocks: blocksOf(body, 0), pictures };
}
