// Which rows the viewer steps through, and which of them it is showing.
import type { DisplayMessage } from '../core/surface.gen';

/** The photos and videos of a conversation the viewer steps through, in the conversation's order. */
export function viewerItems(messages: readonly DisplayMessage[]): DisplayMessage[] {
  return messages.filter((m) => !m.deleted && m.content?.type === 'media' && (m.content.kind === 'photo' || m.content.kind === 'video'));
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
