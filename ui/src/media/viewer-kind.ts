// Which view a received file opens in. The type comes from the sender, so
// only the exact types below pick a view; anything else is saved, not shown.
export type ViewerKind = 'photo' | 'video' | 'audio' | 'text' | 'pdf' | 'document';

const BY_TYPE: Readonly<Record<string, ViewerKind>> = {
  'image/jpeg': 'photo',
  'image/png': 'photo',
  'image/gif': 'photo',
  'image/webp': 'photo',
  'image/avif': 'photo',
  'video/mp4': 'video',
  'video/webm': 'video',
  'video/quicktime': 'video',
  'text/plain': 'text',
  'text/csv': 'text',
  'text/markdown': 'text',
  'application/pdf': 'pdf',
  'application/vnd.openxmlformats-officedocument.wordprocessingml.document': 'document',
  'application/vnd.openxmlformats-officedocument.presentationml.presentation': 'document',
};

// Only where the sender named no type. Text files count too: a file sent
// from the command line or a picker that types nothing still shows as text.
const BY_EXTENSION: Readonly<Record<string, ViewerKind>> = { pdf: 'pdf', docx: 'document', pptx: 'document', txt: 'text', csv: 'text', md: 'text' };

const AUDIO = /^audio\/[a-z0-9][a-z0-9.+-]*$/;

/** The view of a file of this type and name, or null when it can only be saved. */
export function viewerKind(mime: string, name?: string): ViewerKind | null {
  const type = mime.split(';')[0].trim().toLowerCase();
  if (Object.hasOwn(BY_TYPE, type)) return BY_TYPE[type];
  if (AUDIO.test(type)) return 'audio';
  if (type !== '' && type !== 'application/octet-stream') return null;
  const extension = /\.([^./\\]+)$/.exec(name ?? '')?.[1].toLowerCase() ?? '';
  return Object.hasOwn(BY_EXTENSION, extension) ? BY_EXTENSION[extension] : null;
}
