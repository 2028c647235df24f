import { describe, expect, it } from 'vitest';
import { isSearchKey, spaceShortcut, tileAfterKey, type KeyPress } from './shortcuts';

const press = (key: string, more: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code: /^[0-9]$/.test(key) ? `Digit${key}` : '',
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  defaultPrevented: false,
  ...more,
});

describe('shortcuts', () => {
  it.each<[KeyPress, boolean]>([
    [press('k', { ctrlKey: true }), true],
    [press('K', { ctrlKey: true, shiftKey: true }), true],
    [press('k', { metaKey: true }), true],
    [press('k'), false],
    [press('k', { ctrlKey: true, defaultPrevented: true }), false],
  ])('search key %o: %s', (event, expected) => {
    expect(isSearchKey(event)).toBe(expected);
  });

  it.each<[KeyPress, boolean, number | null]>([
    [press('1', { ctrlKey: true }), false, 0],
    [press('9', { ctrlKey: true }), false, 8],
    [press('0', { ctrlKey: true }), false, null],
    // Shift turns the 1 into "!": the key code still says 1, but Shift is not allowed.
    [press('!', { ctrlKey: true, shiftKey: true, code: 'Digit1' }), false, null],
    [press('2', { ctrlKey: true, altKey: true }), false, null],
    [press('3', { ctrlKey: true, metaKey: true }), false, null],
    [press('3', { metaKey: true }), false, null],
    [press('3', { metaKey: true }), true, 2],
    [press('3', { ctrlKey: true }), true, null],
    // A layout whose digits need no Shift but report another code still counts by the key's text.
    [press('4', { ctrlKey: true, code: 'Quote' }), false, 3],
    [press('é', { ctrlKey: true, code: 'Digit2' }), false, 1],
  ])('space key %o (Apple %s): %s', (event, apple, expected) => {
    expect(spaceShortcut(event, apple)).toBe(expected);
  });

  it.each<[string, Partial<KeyPress>, number, number | null]>([
    ['ArrowDown', {}, 1, 2],
    ['ArrowDown', {}, 3, 3],
    ['ArrowUp', {}, 0, 0],
    ['ArrowUp', {}, 2, 1],
    ['Home', {}, 3, 0],
    ['End', {}, 0, 3],
    ['ArrowDown', { shiftKey: true }, 1, null],
    ['a', {}, 1, null],
  ])('%s %o from tile %i goes to %s', (key, more, current, next) => {
    expect(tileAfterKey(press(key, more), current, 4)).toBe(next);
  });
});
