import { dayKey, shortTime } from '../messages/texts';

const MONTHS_SHORT = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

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
