import type { ChatInfo, ChatMember } from '../core/surface.gen';

/** Owners and admins manage a group; the service decides, the window offers only what it allows. */
export const isAdmin = (chat: ChatInfo) => chat.myRole === 'owner' || chat.myRole === 'admin';

/** What the chat-info pane offers the user in `chat`. */
export function offers(chat: ChatInfo, me: string) {
  const group = chat.kind === 'group';
  const admin = group && isAdmin(chat);
  return {
    // The service's word when it gives one, else admins only.
    addPeople: group && (chat.canAdd ?? admin),
    inviteLink: admin,
    leave: group,
    // Any member but the owner and the user, admins included.
    remove: (member: ChatMember) => admin && member.id !== me && member.role !== 'owner',
  };
}

export function roleText(member: ChatMember): string {
  switch (member.role) {
    case 'owner':
      return 'Owner';
    case 'admin':
      return 'Admin';
    case 'guest':
      return 'Guest';
    default:
      return '';
  }
}

export const inviteLink = (origin: string, code: string) => `${origin.replace(/\/+$/, '')}/join/${code}`;
export const INVITE_NOTE = 'Anyone with the link can join this group. Making a new link turns off the old one.';
