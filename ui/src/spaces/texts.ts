// The words of the spaces screens, written once.
import type { SpaceRole } from '../core';

export const SPACE_SHEET_TEXT =
  'A space holds channels for a team, a church or a club. It starts with #general, which everyone who joins is in.';
export const ONLY_ADMINS_MANAGE = 'Only admins manage the space';
export const INVITE_BROKEN = 'This invite does not work';
export const LINK_BROKEN = 'This link does not work';
export const ONLY_ADMINS_POST = 'Only admins post here. You can react and reply in threads.';

export const ROLE_LABELS: Record<SpaceRole, string> = { owner: 'Owner', admin: 'Admin', member: 'Member', guest: 'Guest' };

/** What adding guests reports: the count added, and the skipped ones when there are any. */
export function guestsAddedText(added: number, skipped: number): string {
  if (skipped > 0) return `Added ${added}. ${skipped} could not be added because of their privacy settings.`;
  return `Added ${added} ${added === 1 ? 'guest' : 'guests'}.`;
}

/** "1 member", "12 members". */
export const memberCountText = (count: number) => `${count} ${count === 1 ? 'member' : 'members'}`;
