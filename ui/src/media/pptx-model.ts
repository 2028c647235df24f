// A PowerPoint file as the viewer draws it: the slides in the presentation's
// order, each with its text boxes and pictures in reading order (top to
// bottom, then left to right). Text is kept as text; links are not followed.
import { attribute, childNamed, childrenNamed, relationshipAttribute, type OfficeZip, type Picture } from './office-zip';

export interface TextRun {
  text: string;
  bold: boolean;
  italic: boolean;
}

export interface SlideParagraph {
  level: number;
  runs: TextRun[];
}

export type SlideItem = { type: 'text'; paragraphs: SlideParagraph[] } | { type: 'picture'; picture: string };

export interface PptxModel {
  slides: SlideItem[][];
  pictures: Map<string, Picture>;
}

const MAX_DEPTH = 32;
const MAX_SLIDES = 2_000;
const TITLES = new Set(['title', 'ctrTitle']);

interface Placed {
  item: SlideItem;
  y: number;
  x: number;
}

const on = (value: string | null) => value === '1' || value === 'true';

/** Where a shape's frame starts, from its own properties. */
function offset(shape: Element): { x: number; y: number } | null {
  // Shapes and pictures keep the frame in their properties, groups in theirs, tables on the frame itself.
  const xfrm = childNamed(childNamed(shape, 'spPr') ?? childNamed(shape, 'grpSpPr'), 'xfrm') ?? childNamed(shape, 'xfrm');
  const off = childNamed(xfrm, 'off');
  const x = Number(attribute(off, 'x'));
  const y = Number(attribute(off, 'y'));
  return off && Number.isFinite(x) && Number.isFinite(y) ? { x, y } : null;
}

/** The placeholder a shape stands for ("title", or "body" with an index), if any. */
function placeholderOf(shape: Element): string | null {
  const nv = Array.from(shape.children).find((child) => child.localName.startsWith('nv'));
  const ph = childNamed(childNamed(nv, 'nvPr'), 'ph');
  if (!ph) return null;
  const type = attribute(ph, 'type') ?? 'body';
  return TITLES.has(type) ? 'title' : `${type}:${attribute(ph, 'idx') ?? ''}`;
}

/** Where a layout places its placeholders. */
function layoutPlaces(zip: OfficeZip, layoutPath: string | undefined): Map<string, { x: number; y: number }> {
  const places = new Map<string, { x: number; y: number }>();
  const tree = childNamed(childNamed(layoutPath ? zip.xml(layoutPath)?.documentElement : null, 'cSld'), 'spTree');
  for (const shape of childrenNamed(tree, 'sp')) {
    const ph = placeholderOf(shape);
    const at = offset(shape);
    if (ph && at && !places.has(ph)) places.set(ph, at);
  }
  return places;
}

function paragraphsOf(body: Element | null): SlideParagraph[] {
  return childrenNamed(body, 'p').map((p) => {
    const level = Math.min(Math.max(Number(attribute(childNamed(p, 'pPr'), 'lvl')) || 0, 0), 8);
    const runs: TextRun[] = [];
    for (const piece of Array.from(p.children)) {
      const props = childNamed(piece, 'rPr');
      const style = { bold: on(attribute(props, 'b')), italic: on(attribute(props, 'i')) };
      if (piece.localName === 'r' || piece.localName === 'fld') runs.push({ text: childNamed(piece, 't')?.textContent ?? '', ...style });
      else if (piece.localName === 'br') runs.push({ text: '\n', ...style });
    }
    return { level, runs };
  });
}

/** The text of a table's cells, row by row, as paragraphs. */
function tableParagraphs(frame: Element): SlideParagraph[] {
  const table = Array.from(frame.getElementsByTagName('*')).find((node) => node.localName === 'tbl');
  return childrenNamed(table, 'tr').flatMap((row) => childrenNamed(row, 'tc').flatMap((cell) => paragraphsOf(childNamed(cell, 'txBody'))));
}

/** The presentation in `zip`, or null when it holds none. */
export function readPptx(zip: OfficeZip): PptxModel | null {
  const presentationPath = 'ppt/presentation.xml';
  const presentation = zip.xml(presentationPath)?.documentElement;
  if (!presentation) return null;
  const rels = zip.relationships(presentationPath);
  const pictures = new Map<string, Picture>();

  const slide = (path: string): SlideItem[] => {
    const slideRels = zip.relationships(path);
    const layout = [...slideRels.values()].find((target) => /slideLayouts\/[^/]+\.xml$/.test(target));
    const places = layoutPlaces(zip, layout);
    const placed: Placed[] = [];
    const walk = (tree: Element, depth: number) => {
      if (depth > MAX_DEPTH) return;
      for (const shape of Array.from(tree.children)) {
        const ph = placeholderOf(shape);
        // Shapes without a place of their own take their layout's; a title without either still comes first.
        const at = offset(shape) ?? (ph ? places.get(ph) : undefined) ?? (ph === 'title' ? { x: 0, y: -1 } : { x: 0, y: Number.MAX_VALUE });
        let item: SlideItem | null = null;
        if (shape.localName === 'sp') item = { type: 'text', paragraphs: paragraphsOf(childNamed(shape, 'txBody')) };
        else if (shape.localName === 'graphicFrame') item = { type: 'text', paragraphs: tableParagraphs(shape) };
        else if (shape.localName === 'pic') {
          const blip = childNamed(childNamed(shape, 'blipFill'), 'blip');
          const target = slideRels.get(relationshipAttribute(blip, 'embed') ?? '');
          const picture = target ? zip.picture(target) : null;
          if (target && picture) {
            pictures.set(target, picture);
            item = { type: 'picture', picture: target };
          }
        } else if (shape.localName === 'grpSp') walk(shape, depth + 1);
        if (item && (item.type === 'picture' || item.paragraphs.some((p) => p.runs.some((run) => run.text.trim())))) placed.push({ item, ...at });
      }
    };
    const tree = childNamed(childNamed(zip.xml(path)?.documentElement, 'cSld'), 'spTree');
    if (tree) walk(tree, 0);
    // A stable sort: shapes at the same place keep the file's order.
    return placed.sort((a, b) => a.y - b.y || a.x - b.x).map((p) => p.item);
  };

  // A slide listed twice is read once.
  const read = new Map<string, SlideItem[]>();
  const slides = childrenNamed(childNamed(presentation, 'sldIdLst'), 'sldId')
    .slice(0, MAX_SLIDES)
    .flatMap((entry) => {
      const path = rels.get(relationshipAttribute(entry, 'id') ?? '');
      if (!path) return [];
      if (!read.has(path)) read.set(path, slide(path));
      return [read.get(path)!];
    });
  return { slides, pictures };
}
