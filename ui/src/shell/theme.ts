// The theme the page is drawn in: the user's choice ("velna.theme"), or the
// system's light or dark preference while the choice is "System". The start
// script (public/theme.js) applied it before the first frame; the watcher keeps
// it right afterwards and tells the host's window.
import type { Theme, ThemePreference } from '../bridge';

export const THEME_KEY = 'velna.theme';
export const DARK_QUERY = '(prefers-color-scheme: dark)';
export const THEME_COLOURS: Record<Theme, string> = { light: '#F8F7F3', dark: '#121419' };
export const THEME_CHOICES: ReadonlyArray<{ value: ThemePreference; label: string }> = [
  { value: 'system', label: 'System' },
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
];

export interface ThemeEnvironment {
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
  matchMedia: (query: string) => Pick<MediaQueryList, 'matches' | 'addEventListener' | 'removeEventListener'>;
  root: HTMLElement;
  /** The host's window colour; cosmetic, never fails. */
  applyTheme: (theme: Theme, preference: ThemePreference, colour: string) => void;
}

export interface ThemeWatcher {
  preference(): ThemePreference;
  theme(): Theme;
  choose(preference: ThemePreference): void;
  subscribe(listener: () => void): () => void;
}

function readPreference(storage: ThemeEnvironment['storage']): ThemePreference {
  try {
    const stored = storage.getItem(THEME_KEY);
    return stored === 'light' || stored === 'dark' ? stored : 'system';
  } catch {
    return 'system';
  }
}

export function createThemeWatcher(env: ThemeEnvironment): ThemeWatcher {
  const system = env.matchMedia(DARK_QUERY);
  const listeners = new Set<() => void>();
  let preference = readPreference(env.storage);
  let theme: Theme = 'light';

  function apply() {
    theme = preference === 'system' ? (system.matches ? 'dark' : 'light') : preference;
    const colour = THEME_COLOURS[theme];
    env.root.dataset.theme = theme;
    env.root.style.colorScheme = theme;
    env.root.style.backgroundColor = colour;
    env.applyTheme(theme, preference, colour);
    for (const listener of [...listeners]) listener();
  }

  system.addEventListener('change', () => {
    if (preference === 'system') apply();
  });
  apply();

  return {
    preference: () => preference,
    theme: () => theme,
    choose(next) {
      preference = next;
      try {
        if (next === 'system') env.storage.removeItem(THEME_KEY);
        else env.storage.setItem(THEME_KEY, next);
      } catch {
        // Storage can be unavailable; the choice still holds for this page.
      }
      apply();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
