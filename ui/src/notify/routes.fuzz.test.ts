import { describe, expect, it } from 'vitest';
import { clockMinutes, clockText } from './quiet-hours';
import { chatShownAt } from './routes';

// Seeded so a failure names a reproducible case.
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const PIECES = ['/', '//', 'chats', 'spaces', 'join', 'share', 'members', 'manage', 'm', '%', '%2F', '%E0%A4%A', '%zz', 'c1', 'é', ' ', '?', '#', '..', ':', '0', '9'];
const pick = <T,>(next: () => number, items: T[]) => items[Math.floor(next() * items.length)]!;
const text = (next: () => number, pieces: string[], most: number) => Array.from({ length: Math.floor(next() * most) }, () => pick(next, pieces)).join('');

describe('addresses and clock times over generated input', () => {
  it('an address names a chat only in its two forms, and never throws', () => {
    const next = random(20261214);
    for (let n = 0; n < 4000; n++) {
      const path = text(next, PIECES, 8);
      const shown = chatShownAt(path);
      if (shown === null) continue;
      expect(shown, path).not.toBe('');
      const parts = path.split('/');
      expect(parts[1] === 'chats' || parts[1] === 'spaces', path).toBe(true);
    }
  });

  it('any id reads back from its encoded address', () => {
    const next = random(7);
    for (let n = 0; n < 2000; n++) {
      const id = text(next, PIECES, 6) || 'x';
      const space = text(next, PIECES, 3) || 's';
      expect(chatShownAt(`/chats/${encodeURIComponent(id)}`)).toBe(id);
      const channel = chatShownAt(`/spaces/${encodeURIComponent(space)}/${encodeURIComponent(id)}`);
      expect(channel).toBe(['join', 'share'].includes(space) || ['members', 'manage'].includes(id) ? null : id);
    }
  });

  it('clock times read as minutes of a day or not at all', () => {
    const next = random(99);
    for (let n = 0; n < 4000; n++) {
      const value = text(next, ['0', '1', '2', '3', '5', '9', ':', ' ', '-', '6', 'x'], 7);
      const minutes = clockMinutes(value);
      if (minutes !== null) expect(clockText(minutes)).toBe(value);
    }
    for (let minutes = 0; minutes < 1440; minutes++) expect(clockMinutes(clockText(minutes))).toBe(minutes);
  });
});
