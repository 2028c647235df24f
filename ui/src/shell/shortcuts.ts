// The shell's keyboard shortcuts, as checks on one key event.

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  defaultPrevented: boolean;
}

/** Control+K or Command+K, in any case, unless a handler took the key first. */
export const isSearchKey = (event: KeyPress) =>
  !event.defaultPrevented && (event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'k';

/** The space position (0 for the first) of Control+1 … Control+9 (Command on Apple systems), or
 * null. Exactly that one modifier counts; Shift or Alt make it another key. */
export function spaceShortcut(event: KeyPress, apple: boolean): number | null {
  const modifier = apple ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
  if (!modifier || event.shiftKey || event.altKey) return null;
  const digit = /^Digit([1-9])$/.exec(event.code)?.[1] ?? (/^[1-9]$/.test(event.key) ? event.key : null);
  return digit === null ? null : Number(digit) - 1;
}

/** The tile to focus after an arrow, Home or End key among `count` tiles, or null for other keys. */
export function tileAfterKey(event: KeyPress, current: number, count: number): number | null {
  if (event.ctrlKey || event.metaKey || event.shiftKey || event.altKey || count === 0) return null;
  switch (event.key) {
    case 'ArrowDown':
      return Math.min(current + 1, count - 1);
    case 'ArrowUp':
      return Math.max(current - 1, 0);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

export const isApplePlatform = () => /Mac|iPhone|iPad/.test(navigator.platform);
