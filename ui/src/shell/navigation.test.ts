import { describe, expect, it } from 'vitest';
import { activeSection, showsTabBar, spaceCountLabel } from './navigation';

describe('navigation', () => {
  it.each([
    ['/', '', 'chats'],
    ['/chats', '', 'chats'],
    ['/chats', '?filter=favourites', 'favourites'],
    ['/chats', '?filter=archived', 'archived'],
    ['/chats', '?filter=unread', 'chats'],
    ['/chats/abc', '?filter=archived', 'chats'],
    ['/calls/x', '', 'calls'],
    ['/spaces/s1/c1', '', 'spaces'],
    ['/you/account', '', 'you'],
  ])('%s%s is in %s', (pathname, search, section) => {
    expect(activeSection(pathname, search)).toBe(section);
  });

  it.each([
    ['/chats', true],
    ['/spaces', true],
    ['/calls', true],
    ['/contacts', true],
    ['/you', true],
    ['/chats/abc', false],
    ['/search', false],
    ['/you/account', false],
  ])('tab bar on %s: %s', (pathname, shown) => {
    expect(showsTabBar(pathname)).toBe(shown);
  });

  it.each<[number, boolean, string | null]>([
    [0, false, null],
    [0, true, 'unread messages'],
    [1, true, '1 mention'],
    [12, false, '12 mentions'],
  ])('%i mentions, unread %s: %s', (mentions, unread, label) => {
    expect(spaceCountLabel(mentions, unread)).toBe(label);
  });
});
