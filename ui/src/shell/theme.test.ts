import { describe, expect, it } from 'vitest';
import { createThemeWatcher, THEME_KEY } from './theme';

function page(stored: string | null, dark: boolean) {
  const store = new Map<string, string>(stored === null ? [] : [[THEME_KEY, stored]]);
  const changeListeners: Array<() => void> = [];
  const media = {
    matches: dark,
    addEventListener: (_: string, listener: () => void) => changeListeners.push(listener),
    removeEventListener: () => {},
  };
  const root = { dataset: {} as Record<string, string>, style: {} as Record<string, string> };
  const applied: unknown[][] = [];
  const watcher = createThemeWatcher({
    storage: {
      getItem: (key) => store.get(key) ?? null,
      setItem: (key, value) => void store.set(key, value),
      removeItem: (key) => void store.delete(key),
    },
    matchMedia: () => media as never,
    root: root as never,
    applyTheme: (...args) => void applied.push(args),
  });
  const systemTurns = (toDark: boolean) => {
    media.matches = toDark;
    for (const listener of changeListeners) listener();
  };
  return { watcher, store, root, applied, systemTurns };
}

describe('theme watcher', () => {
  it('applies the system theme to the document and the host at start', () => {
    const { watcher, root, applied } = page(null, true);
    expect(watcher.preference()).toBe('system');
    expect(root.dataset.theme).toBe('dark');
    expect(root.style.backgroundColor).toBe('#121419');
    expect(applied).toEqual([['dark', 'system', '#121419']]);
  });

  it('follows the system only while the choice is System', () => {
    const { watcher, root, systemTurns } = page(null, false);
    systemTurns(true);
    expect(root.dataset.theme).toBe('dark');
    watcher.choose('light');
    systemTurns(false);
    systemTurns(true);
    expect(root.dataset.theme).toBe('light');
  });

  it('stores a choice, removes it for System and tells listeners', () => {
    const { watcher, store, applied } = page('dark', false);
    let told = 0;
    watcher.subscribe(() => told++);
    watcher.choose('light');
    expect(store.get(THEME_KEY)).toBe('light');
    watcher.choose('system');
    expect(store.has(THEME_KEY)).toBe(false);
    expect(told).toBe(2);
    expect(applied.at(-1)).toEqual(['light', 'system', '#F8F7F3']);
  });
});
