import { describe, expect, it } from 'vitest';
import { initials, rowTime } from './row_text';

describe('chat rows', () => {
  const now = new Date(2026, 4, 20, 15, 0);
  it.each([
    [new Date(2026, 4, 20, 7, 3).toISOString(), '7:03'],
    [new Date(2026, 4, 19, 23, 0).toISOString(), 'Yesterday'],
    [new Date(2026, 0, 2, 9, 0).toISOString(), '2 Jan'],
    [new Date(2025, 11, 31, 9, 0).toISOString(), '31 Dec 2025'],
    [null, ''],
    ['not a date', ''],
  ])('time of %s is %j', (iso, text) => {
    expect(rowTime(iso, now)).toBe(text);
  });

  it.each([
    ['Ana Bell', 'AB'],
    ['  walkers ', 'W'],
    ['', ''],
  ])('initials of %j', (title, text) => {
    expect(initials(title)).toBe(text);
  });
});
