// Media rows as the core's view slice carries them, documents and seeded
// randomness for the media tests.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { DisplayMessage, MediaDescriptor, PreparedAttachment, UploadState } from '../core/surface.gen';
import type { MediaContent } from './parts';

export const PLACEHOLDER = 'data:image/jpeg;base64,cGxhY2Vob2xkZXI=';
export const THUMBNAIL = 'data:image/webp;base64,dGh1bWJuYWls';

export function mediaRow(
  id: string,
  kind: MediaContent['kind'],
  media: Partial<MediaDescriptor> = {},
  extra: Partial<DisplayMessage> & { album?: MediaContent['album']; caption?: string } = {},
): DisplayMessage {
  const { album, caption, ...rest } = extra;
  return {
    id,
    clientId: null,
    chatId: 'c1',
    senderId: 'ana',
    createdAt: '2026-03-01T10:00:00.000Z',
    seq: 1,
    kind: 'message',
    status: 'read',
    content: {
      type: 'media',
      kind,
      media: { mime: kind === 'photo' ? 'image/jpeg' : kind === 'video' ? 'video/mp4' : kind === 'voice' ? 'audio/ogg' : 'application/pdf', size: 120_000, ...media },
      ...(album ? { album } : {}),
      ...(caption ? { caption } : {}),
    },
    // As the core renders the caption.
    ...(caption ? { plain: caption } : {}),
    ...rest,
  };
}

export function upload(patch: Partial<UploadState> = {}): UploadState {
  return { id: 'u1', status: 'uploading', progress: 0.4, error: null, errorCode: null, canSendSmaller: false, ...patch };
}

/** What the core answers for a prepared file with nothing to show before it is sent. */
export function preparedAttachment(patch: Partial<PreparedAttachment> & Pick<PreparedAttachment, 'id' | 'name'>): PreparedAttachment {
  return {
    kind: 'file',
    mime: 'application/octet-stream',
    size: 1,
    width: null,
    height: null,
    duration: null,
    thumbnail: null,
    placeholder: null,
    waveform: null,
    doc: null,
    ...patch,
  };
}

/** A document the window tests send too (made by tests/e2e/fixtures/make-documents.py). */
export const documentFixture = (name: string) => new Uint8Array(readFileSync(resolve(import.meta.dirname, '../../../tests/e2e/fixtures', name)));

/** Numbers in [0, 1) from a seed, so a failing generated case can be named and run again. */
export function seededRandom(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}
