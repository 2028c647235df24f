// Screens are separate chunks, loaded on first use; once the shell is up they
// are all fetched while the engine is idle so later navigation does not wait.
import { lazy, type ComponentType } from 'react';

const loaders: Array<() => Promise<unknown>> = [];

export function lazyScreen<C extends ComponentType<any>>(loader: () => Promise<{ default: C }>) {
  loaders.push(loader);
  return lazy(loader);
}

interface IdleWindow {
  requestIdleCallback?: (callback: () => void, options: { timeout: number }) => unknown;
  setTimeout: (callback: () => void, ms: number) => unknown;
}

export function prefetchScreens(win: IdleWindow = window as unknown as IdleWindow) {
  const fetchAll = () => {
    // A chunk that fails now is fetched again when its screen is opened.
    for (const load of loaders) load().catch(() => {});
  };
  if (typeof win.requestIdleCallback === 'function') win.requestIdleCallback(fetchAll, { timeout: 4000 });
  else win.setTimeout(fetchAll, 1500);
}
