// A media descriptor as the page uses it. Descriptors come from other
// people's messages; the core checks them, and the page still keeps only
// fields of the right kind, so one odd field can never break a conversation.
import type { DocumentSummary, MediaDescriptor } from '../core/surface.gen';

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const text = (value: unknown): value is string => typeof value === 'string';
const MAX_WAVEFORM = 256;

function docOf(value: unknown): DocumentSummary | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const doc = value as Record<string, unknown>;
  if (doc.kind !== 'pdf' && doc.kind !== 'docx' && doc.kind !== 'pptx') return undefined;
  return {
    kind: doc.kind,
    pages: finite(doc.pages) && doc.pages > 0 ? Math.floor(doc.pages) : null,
    title: text(doc.title) ? doc.title : null,
  };
}

export function readDescriptor(value: unknown): MediaDescriptor {
  const raw = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>;
  const media: MediaDescriptor = {
    mime: text(raw.mime) ? raw.mime : '',
    size: finite(raw.size) && raw.size >= 0 ? Math.min(raw.size, Number.MAX_SAFE_INTEGER) : 0,
  };
  if (text(raw.name)) media.name = raw.name;
  for (const key of ['width', 'height', 'duration'] as const) {
    const n = raw[key];
    if (finite(n) && n > 0) media[key] = Math.min(n, Number.MAX_SAFE_INTEGER);
  }
  // Only inline pictures: an address elsewhere would be fetched by the page.
  for (const key of ['thumbnail', 'placeholder'] as const) {
    const address = raw[key];
    if (text(address) && address.startsWith('data:image/')) media[key] = address;
  }
  if (Array.isArray(raw.waveform)) media.waveform = raw.waveform.slice(0, MAX_WAVEFORM).filter(finite);
  const doc = docOf(raw.doc);
  if (doc) media.doc = doc;
  // Any version present stays, so that the version gate sees it.
  if (raw.version !== undefined) media.version = finite(raw.version) ? raw.version : Number.NaN;
  if (raw.note === true) media.note = true;
  return media;
}
