// The parts of a Word or PowerPoint file (a zip of XML parts and pictures).
// The file is untrusted: entry counts and sizes are bounded before anything
// is inflated, and XML with a document type declaration (which these files
// never have) is refused rather than expanded.
import { unzipSync } from 'fflate';

const MAX_ENTRIES = 10_000;
const MAX_PART_BYTES = 64 * 1024 * 1024;
const MAX_TOTAL_BYTES = 256 * 1024 * 1024;
const STORED = 0;
const DEFLATED = 8;
const PICTURE_TYPES: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
};

export interface Picture {
  bytes: Uint8Array;
  type: string;
}

export interface OfficeZip {
  /** A part as XML, or null when it is missing or not well-formed. */
  xml(path: string): Document | null;
  /** The internal targets of a part's relationships by id, as part paths; links out of the file are left out. */
  relationships(path: string): Map<string, string>;
  /** A picture part of a type the page can draw. */
  picture(path: string): Picture | null;
}

/** The zip's parts, or null when the bytes are not a zip this reader takes. */
export function openOfficeZip(bytes: Uint8Array): OfficeZip | null {
  let entries = 0;
  let total = 0;
  let parts: Record<string, Uint8Array>;
  try {
    parts = unzipSync(bytes, {
      filter: (entry) => {
        // A forged entry count would otherwise keep the reader going for ever.
        if (++entries > MAX_ENTRIES) throw new Error('too many entries');
        if (entry.compression !== STORED && entry.compression !== DEFLATED) return false;
        if (entry.originalSize > MAX_PART_BYTES || total + entry.originalSize > MAX_TOTAL_BYTES) return false;
        total += entry.originalSize;
        return true;
      },
    });
  } catch {
    return null;
  }
  const part = (path: string) => (Object.hasOwn(parts, path) ? parts[path] : undefined);
  const decoder = new TextDecoder('utf-8');

  // Layouts and relationships are asked for once per slide: each part is parsed once.
  const parsed = new Map<string, Document | null>();
  const xml = (path: string): Document | null => {
    if (!parsed.has(path)) parsed.set(path, parseXml(path));
    return parsed.get(path)!;
  };
  const parseXml = (path: string): Document | null => {
    const data = part(path);
    if (!data) return null;
    const text = decoder.decode(data);
    if (/<!DOCTYPE|<!ENTITY/i.test(text)) return null;
    try {
      const doc = new DOMParser().parseFromString(text, 'application/xml');
      return doc.getElementsByTagName('parsererror').length ? null : doc;
    } catch {
      return null;
    }
  };

  const relationships = (path: string): Map<string, string> => {
    const slash = path.lastIndexOf('/');
    const folder = path.slice(0, slash + 1);
    const found = new Map<string, string>();
    const doc = xml(`${folder}_rels/${path.slice(slash + 1)}.rels`);
    for (const rel of doc ? Array.from(doc.getElementsByTagName('*')) : []) {
      if (rel.localName !== 'Relationship' || rel.getAttribute('TargetMode') === 'External') continue;
      const id = rel.getAttribute('Id');
      const target = rel.getAttribute('Target');
      if (id && target) found.set(id, resolvePart(folder, target));
    }
    return found;
  };

  const picture = (path: string): Picture | null => {
    const type = PICTURE_TYPES[/\.([a-z]+)$/i.exec(path)?.[1].toLowerCase() ?? ''];
    const data = part(path);
    return type && data ? { bytes: data, type } : null;
  };

  return { xml, relationships, picture };
}

/** A relationship target as a part path: relative to the part's folder, or from the root when it starts with "/". */
export function resolvePart(folder: string, target: string): string {
  const steps = target.startsWith('/') ? [] : folder.split('/').filter(Boolean);
  for (const step of target.split('/')) {
    if (step === '..') steps.pop();
    else if (step && step !== '.') steps.push(step);
  }
  return steps.join('/');
}

/** The element children of `node` with this local name (any namespace: strict and transitional files differ). */
export const childrenNamed = (node: Element | null | undefined, name: string): Element[] =>
  node ? Array.from(node.children).filter((child) => child.localName === name) : [];

export const childNamed = (node: Element | null | undefined, name: string): Element | null => childrenNamed(node, name)[0] ?? null;

/** An attribute by local name, whatever its prefix. */
export function attribute(node: Element | null | undefined, name: string): string | null {
  if (!node) return null;
  for (const attr of Array.from(node.attributes)) if (attr.localName === name) return attr.value;
  return null;
}

/** The first descendant with this local name, depth first. */
export function descendantNamed(node: Element, name: string): Element | null {
  for (const found of Array.from(node.getElementsByTagName('*'))) if (found.localName === name) return found;
  return null;
}

/** A relationship id attribute (r:id, r:embed), told apart from plain attributes of the same local name. */
export function relationshipAttribute(node: Element | null | undefined, name: string): string | null {
  if (!node) return null;
  for (const attr of Array.from(node.attributes)) if (attr.localName === name && attr.namespaceURI?.endsWith('relationships')) return attr.value;
  return null;
}
