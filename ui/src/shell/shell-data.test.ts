import { describe, expect, it } from 'vitest';
import { infoPanelQuery, withAside, type AsideChoice } from './aside';
import { spaceLanding } from './shell-data';

const channels = [
  { id: 'c1', title: 'announcements' },
  { id: 'c2', title: 'general' },
  { id: 'c3', title: 'random' },
];

describe('space landing', () => {
  it.each([
    ['the last channel shown', { channels, lastChannel: 'c3' }, 'c3'],
    ['"general" when the last one is gone', { channels, lastChannel: 'gone' }, 'c2'],
    ['"general" without a last one', { channels, lastChannel: null }, 'c2'],
    ['the first without "general"', { channels: [channels[0], channels[2]], lastChannel: null }, 'c1'],
    ['nothing without channels', { channels: [], lastChannel: 'c1' }, null],
  ])('opens %s', (_, space, expected) => {
    expect(spaceLanding(space)).toBe(expected);
  });
});

describe('aside query', () => {
  it.each<[string, AsideChoice, string]>([
    ['?panel=info&x=1', { thread: 'r1' }, '?x=1&thread=r1'],
    ['?thread=r1', { panel: 'members' }, '?panel=members'],
    ['?thread=r1&panel=info', null, ''],
  ])('%s with %o gives %s', (search, choice, expected) => {
    expect(withAside(search, choice)).toBe(expected);
  });

  it.each([
    ['', '?panel=info'],
    ['?add=1', '?panel=info&add=1'],
    ['?add=2&z=1', '?panel=info'],
  ])('info page query %s gives %s', (search, expected) => {
    expect(infoPanelQuery(search)).toBe(expected);
  });
});
