// Quiet hours as the settings screen edits them: minutes after midnight, a day mask from Monday.
import type { QuietHours } from '../core';

export const DEFAULT_QUIET_HOURS: QuietHours = { start: 1320, end: 420, tz: 'UTC', days: 127, mentions: false };

export const DAY_NAMES = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'];

const MINUTES_PER_DAY = 24 * 60;

/** Minutes after midnight as two-digit hours and minutes. */
export function clockText(minutes: number): string {
  const whole = ((Math.floor(minutes) % MINUTES_PER_DAY) + MINUTES_PER_DAY) % MINUTES_PER_DAY;
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(whole / 60))}:${pad(whole % 60)}`;
}

/** "HH:MM" as minutes after midnight, null for anything else. */
export function clockMinutes(text: string): number | null {
  const match = /^(\d{2}):(\d{2})$/.exec(text);
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  return hours < 24 && minutes < 60 ? hours * 60 + minutes : null;
}

export const quietHoursText = (hours: Pick<QuietHours, 'start' | 'end'>) =>
  `No message notifications from ${clockText(hours.start)} to ${clockText(hours.end)}. Calls still ring.`;

export const withDay = (days: number, day: number, on: boolean) => (on ? days | (1 << day) : days & ~(1 << day));

/** The device's time zone now, as the engine names it; "UTC" when it cannot say. */
export function deviceZone(resolve: () => string | undefined = () => Intl.DateTimeFormat().resolvedOptions().timeZone): string {
  try {
    return resolve() || 'UTC';
  } catch {
    return 'UTC';
  }
}
