import { describe, expect, it } from 'vitest';
import type { ChatRow } from '../messages/types';
import { initials, orderChatRows, rowTime } from './order';

const row = (id: string, pinned: boolean, lastMessageAt: string | null): ChatRow => ({
  id, kind: 'group', title: id, avatarUrl: null, preview: '', lastMessageAt, unread: 0, mentioned: false, pinned, muted: false,
});

describe('chat rows', () => {
  it('puts pinned chats first, then the newest', () => {
    const rows = [row('old', false, '2026-01-01T00:00:00Z'), row('none', false, null), row('pin', true, '2020-01-01T00:00:00Z'), row('new', false, '2026-02-01T00:00:00Z')];
    expect(orderChatRows(rows).map((r) => r.id)).toEqual(['pin', 'new', 'old', 'none']);
  });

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
