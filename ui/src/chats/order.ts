import { dayKey, shortTime } from '../messages/texts';
import type { ChatRow } from '../messages/types';

const MONTHS_SHORT = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** Pinned chats first, then the most recent message first (ISO texts compare as text). */
export function orderChatRows(rows: ChatRow[]): ChatRow[] {
  return [...rows].sort((a, b) => {
    if (a.pinned !== b.pinned) return a.pinned ? -1 : 1;
    const x = a.lastMessageAt ?? '';
    const y = b.lastMessageAt ?? '';
    return x === y ? 0 : x < y ? 1 : -1;
  });
}

/** The time beside a chat: the time today, "Yesterday", else the day and month (and year when not this year). */
export function rowTime(iso: string | null, now: Date): string {
  if (!iso) return '';
  const when = new Date(iso);
  if (Number.isNaN(when.getTime())) return '';
  if (dayKey(when) === dayKey(now)) return shortTime(when);
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (dayKey(when) === dayKey(yesterday)) return 'Yesterday';
  const label = `${when.getDate()} ${MONTHS_SHORT[when.getMonth()]}`;
  return when.getFullYear() === now.getFullYear() ? label : `${label} ${when.getFullYear()}`;
}

export function initials(title: string): string {
  return title
    .trim()
    .split(/\s+/)
    .slice(0, 2)
    .map((word) => [...word][0] ?? '')
    .join('')
    .toUpperCase();
}
