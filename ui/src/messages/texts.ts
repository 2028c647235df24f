import type { ChatMember, DisplayMessage, MessageStatus } from '../core/surface.gen';

export const ENCRYPTION_NOTICE =
  'Messages are end-to-end encrypted. Your history is backed up so you can get it back. Tap to learn more.';

export const ENCRYPTION_SHEET_TITLE = 'Encryption and your backup';
export const ENCRYPTION_SHEET_POINTS = [
  'Messages and calls are end-to-end encrypted on your device before they are sent.',
  'Velna keeps an encrypted backup of your message keys. Every device you sign in on reads your history from it, with nothing to enter.',
  'This means Velna could read your history, and so could anyone who signs in to your account. Velna support can also help you recover it if you lose every device.',
  'You can turn that off with Advanced protection in Settings, under Chats. Then only your devices and a backup PIN you choose can restore your history, and a new device needs approval from one you already use.',
];

const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const MONTHS = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
];

export function disappearingNote(seconds: number): string {
  const span = seconds <= 86400 ? '24 hours' : seconds <= 604800 ? '7 days' : '90 days';
  return `New messages disappear ${span} after they are sent.`;
}

/** Hours without a leading zero, two-digit minutes, in local time. */
export function shortTime(when: Date): string {
  return `${when.getHours()}:${String(when.getMinutes()).padStart(2, '0')}`;
}

/** A key that is equal for two instants on the same local calendar day. */
export function dayKey(when: Date): string {
  return `${when.getFullYear()}-${when.getMonth()}-${when.getDate()}`;
}

export function dayLabel(when: Date, now: Date): string {
  if (dayKey(when) === dayKey(now)) return 'Today';
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (dayKey(when) === dayKey(yesterday)) return 'Yesterday';
  const label = `${WEEKDAYS[when.getDay()]} ${when.getDate()} ${MONTHS[when.getMonth()]}`;
  return when.getFullYear() === now.getFullYear() ? label : `${label} ${when.getFullYear()}`;
}

/** The text shown in place of a message whose content cannot be shown, or null when it can. */
export function unreadableText(message: DisplayMessage): string | null {
  if (message.deleted || message.problem === 'deleted') return 'This message was deleted.';
  if (message.content !== null) return null;
  switch (message.problem) {
    case 'missing_key':
      return "Waiting for this message. It appears when the sender's device or another of your devices is online.";
    case 'malformed':
      return 'This message could not be shown.';
    case 'lost':
      return "This message can't be recovered. The device that sent it signed out before its key was backed up.";
    default:
      return 'This message could not be verified, so it is hidden.';
  }
}

export const firstName = (name: string): string => name.trim().split(/\s+/)[0] || 'Someone';

export function memberName(members: ChatMember[], id: string | null): string {
  const member = members.find((m) => m.id === id);
  return member ? firstName(member.name) : 'Someone';
}

export function typingLine(members: ChatMember[], ids: string[]): string {
  return ids.map((id) => memberName(members, id)).join(' and ');
}

export function replyCountText(count: number): string {
  return count === 1 ? '1 reply' : `${count} replies`;
}

const STATUS_TEXT: Record<MessageStatus, string> = {
  sending: 'Sending',
  sent: 'Sent',
  delivered: 'Delivered',
  read: 'Read',
  failed: 'Failed',
};

export function statusText(status: MessageStatus, groupLike: boolean): string {
  return status === 'read' && groupLike ? 'Read by everyone' : STATUS_TEXT[status];
}

const STATUS_ORDER: MessageStatus[] = ['failed', 'sending', 'sent', 'delivered', 'read'];

/** The least advanced status of an album's messages; "sent" when none has one. */
export function weakestStatus(statuses: Array<MessageStatus | null | undefined>): MessageStatus {
  const known = statuses.filter((s): s is MessageStatus => !!s);
  if (known.length === 0) return 'sent';
  return STATUS_ORDER[Math.min(...known.map((s) => STATUS_ORDER.indexOf(s)))];
}

/** A short line of what a message says, for reply quotes; texts and captions come as the core renders them. */
export function quoteText(message: DisplayMessage): string {
  const unreadable = unreadableText(message);
  if (unreadable !== null) return unreadable;
  const content = message.content!;
  switch (content.type) {
    case 'text':
      return message.plain ?? '';
    case 'media':
      if (message.plain) return message.plain;
      if (content.kind === 'file') return content.media.name || 'File';
      return { photo: 'Photo', video: 'Video', voice: 'Voice message' }[content.kind];
    case 'location':
      return content.live_until ? 'Live location' : 'Location';
    case 'contact':
      return `Contact: ${content.name}`;
    case 'poll':
      return `Poll: ${content.question}`;
    case 'ostrune':
      return content.body;
    case 'call':
      return content.media === 'video' ? 'Video call' : 'Voice call';
    default:
      return '';
  }
}
