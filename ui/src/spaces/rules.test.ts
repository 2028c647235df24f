import { describe, expect, it } from 'vitest';
import {
  channelRequest,
  channelSwitchesLocked,
  deleteConfirmed,
  MUTE_ALWAYS,
  MUTE_CHOICES,
  notifyChoice,
  notifySettings,
  roleChoices,
  spaceFormProblem,
} from './rules';
import { guestsAddedText } from './texts';

it('offers roles to members and admins, none to guests', () => {
  expect(roleChoices({ role: 'member' })).toEqual(['admin', 'member']);
  expect(roleChoices({ role: 'admin' })).toEqual(['admin', 'member']);
  expect(roleChoices({ role: 'guest' })).toEqual([]);
});

describe('channel form', () => {
  const form = { name: '  Team_Plans  ', topic: ' Dates ', private: true, announcement: false, everyone: true };

  it('locks each of private and everyone-joins while the other is on', () => {
    expect(channelSwitchesLocked({ private: true, everyone: false })).toEqual({ private: false, everyone: true });
    expect(channelSwitchesLocked({ private: false, everyone: true })).toEqual({ private: true, everyone: false });
    expect(channelSwitchesLocked({ private: false, everyone: false })).toEqual({ private: false, everyone: false });
  });

  it('sends name and topic trimmed, and everyone-joins only for an open channel', () => {
    expect(channelRequest(form)).toEqual({ name: 'Team_Plans', topic: 'Dates', private: true, announcement: false, everyone: false });
    expect(channelRequest({ ...form, private: false }).everyone).toBe(true);
  });

});

describe('space form', () => {
  it.each([
    ['', '', 'Give the space a name.'],
    ['   ', '', 'Give the space a name.'],
    ['x'.repeat(80), 'y'.repeat(280), null],
    ['x'.repeat(81), '', "A space's name is at most 80 characters."],
    ['Club', 'y'.repeat(281), 'The about text is at most 280 characters.'],
    // Characters, not UTF-16 units: 80 emoji fit.
    ['🎉'.repeat(80), '', null],
  ])('name of %j characters', (name, about, problem) => {
    expect(spaceFormProblem(name, about)).toBe(problem);
  });

  it('deletes only with the exact name typed', () => {
    expect(deleteConfirmed('Hill Church', 'Hill Church')).toBe(true);
    expect(deleteConfirmed('hill church', 'Hill Church')).toBe(false);
    expect(deleteConfirmed('Hill Church ', 'Hill Church')).toBe(false);
  });
});

describe('space notifications', () => {
  const now = new Date('2026-05-01T10:00:00Z');
  it.each([
    [{ mutedUntil: null, mentionsOnly: false }, 'all'],
    [{ mutedUntil: null, mentionsOnly: true }, 'mentions'],
    [{ mutedUntil: '2026-05-01T11:00:00Z', mentionsOnly: false }, 'muted'],
    [{ mutedUntil: '9999-12-31T23:59:59Z', mentionsOnly: true }, 'muted'],
    [{ mutedUntil: '2026-05-01T09:00:00Z', mentionsOnly: false }, 'all'],
  ] as const)('%j reads as %s', (settings, choice) => {
    expect(notifyChoice(settings, now)).toBe(choice);
  });

  it('sends the choices as the service keeps them', () => {
    expect(notifySettings('all')).toEqual({ mutedUntil: null, mentionsOnly: false });
    expect(notifySettings('mentions')).toEqual({ mutedUntil: null, mentionsOnly: true });
    expect(MUTE_CHOICES.map((choice) => choice.until(now))).toEqual(['2026-05-01T18:00:00.000Z', '2026-05-08T10:00:00.000Z', MUTE_ALWAYS]);
  });
});

it.each([
  [1, 0, 'Added 1 guest.'],
  [3, 0, 'Added 3 guests.'],
  [0, 0, 'Added 0 guests.'],
  [2, 1, 'Added 2. 1 could not be added because of their privacy settings.'],
])('adding guests: %i added, %i skipped', (added, skipped, text) => {
  expect(guestsAddedText(added, skipped)).toBe(text);
});
