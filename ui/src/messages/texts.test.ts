import { describe, expect, it } from 'vitest';
import { dayLabel, disappearingNote, shortTime, statusText, unreadableText, weakestStatus } from './texts';
import type { DisplayMessage } from '../core/surface.gen';

const NOW = new Date(2026, 0, 1, 8, 30);

describe('day labels and times', () => {
  it.each([
    [new Date(2026, 0, 1, 0, 1), 'Today'],
    [new Date(2025, 11, 31, 23, 59), 'Yesterday'],
    [new Date(2025, 11, 30, 12, 0), 'Tuesday 30 December 2025'],
    [new Date(2026, 2, 3, 12, 0), 'Tuesday 3 March'],
  ])('%s reads %s', (when, label) => {
    expect(dayLabel(when, NOW)).toBe(label);
  });

  it.each([
    [new Date(2026, 0, 1, 9, 5), '9:05'],
    [new Date(2026, 0, 1, 0, 0), '0:00'],
    [new Date(2026, 0, 1, 23, 59), '23:59'],
  ])('%s is %s', (when, text) => {
    expect(shortTime(when)).toBe(text);
  });

  it.each([
    [60, '24 hours'],
    [86400, '24 hours'],
    [86401, '7 days'],
    [604800, '7 days'],
    [604801, '90 days'],
  ])('disappearing after %i seconds says %s', (seconds, span) => {
    expect(disappearingNote(seconds)).toBe(`New messages disappear ${span} after they are sent.`);
  });
});

describe('statuses', () => {
  it.each([
    [[], 'sent'],
    [['read', 'delivered'], 'delivered'],
    [['read', 'sending', 'failed'], 'failed'],
    [['read', null, 'read'], 'read'],
  ] as const)('weakest of %j is %s', (statuses, weakest) => {
    expect(weakestStatus([...statuses])).toBe(weakest);
  });

  it('says "Read by everyone" only in groups and channels', () => {
    expect([statusText('read', true), statusText('read', false), statusText('delivered', true)]).toEqual([
      'Read by everyone',
      'Read',
      'Delivered',
    ]);
  });
});

describe('unreadable messages', () => {
  const base: DisplayMessage = { id: 'x', clientId: null, chatId: 'c', senderId: 's', createdAt: '', seq: 1, kind: 'message', content: null };
  it.each([
    [{ deleted: true }, 'This message was deleted.'],
    [{ problem: 'deleted' }, 'This message was deleted.'],
    [{ problem: 'missing_key' }, "Waiting for this message. It appears when the sender's device or another of your devices is online."],
    [{ problem: 'malformed' }, 'This message could not be shown.'],
    [{ problem: 'lost' }, "This message can't be recovered. The device that sent it signed out before its key was backed up."],
    [{ problem: 'replay' }, 'This message could not be verified, so it is hidden.'],
    [{ content: { type: 'text', body: 'hi' } }, null],
  ] as const)('%j reads %s', (fields, text) => {
    expect(unreadableText({ ...base, ...fields } as DisplayMessage)).toBe(text);
  });
});
