// The theme watcher as the screens reach it (the settings' theme choice).
import { createContext, useContext, useSyncExternalStore } from 'react';
import type { ThemeWatcher } from './theme';

export const ThemeContext = createContext<ThemeWatcher | null>(null);

export function useThemeChoice() {
  const watcher = useContext(ThemeContext);
  if (!watcher) throw new Error('useThemeChoice must be used inside ThemeContext');
  const preference = useSyncExternalStore(watcher.subscribe, watcher.preference);
  return { preference, choose: watcher.choose };
}
