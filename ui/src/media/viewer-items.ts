// Which rows the viewer steps through, and which of them it is showing.
import type { DisplayMessage } from '../core/surface.gen';
import { readDescriptor } from './descriptor';
import { viewerKind, type ViewerKind } from './viewer-kind';

/** The view a row opens in: photos and videos as sent, files by their type and name, voice messages never. */
export function rowViewerKind(message: DisplayMessage): ViewerKind | null {
  const content = message.content;
  if (message.deleted || content?.type !== 'media') return null;
  if (content.kind === 'photo' || content.kind === 'video') return content.kind;
  if (content.kind !== 'file') return null;
  const media = readDescriptor(content.media);
  return viewerKind(media.mime, media.name);
}

/** The rows of a conversation the viewer can show, in the conversation's order. */
export function viewerItems(messages: readonly DisplayMessage[]): DisplayMessage[] {
  return messages.filter((m) => rowViewerKind(m) !== null);
}

/**
 * The rows stepped through from `shown`: a photo or video steps through the
 * photos and videos, a file through the files.
 */
export function shelfOf(items: readonly DisplayMessage[], shown: DisplayMessage): DisplayMessage[] {
  const pictures = (m: DisplayMessage) => m.content?.type === 'media' && m.content.kind !== 'file';
  return items.filter((m) => pictures(m) === pictures(shown));
}

/** The row shown: its id, and the client id that outlives the id when the sent row replaces the echo. */
export interface ShownRow {
  id: string;
  clientId: string | null;
}

export const shownRow = (message: DisplayMessage): ShownRow => ({ id: message.id, clientId: message.clientId });

/**
 * Where the shown row is now: by id, else by client id (an upload's
 * "local:" row becomes the service's row), else the first.
 */
export function indexOfShown(items: readonly DisplayMessage[], shown: ShownRow): number {
  const byId = items.findIndex((m) => m.id === shown.id);
  if (byId >= 0) return byId;
  const byClient = shown.clientId ? items.findIndex((m) => m.clientId === shown.clientId) : -1;
  return Math.max(byClient, 0);
}
