// Renders the routes at an address in a viewport of a given size, with the fake core.
import { render } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import { AssistantPanelProvider } from '../shell/assistant-panel';
import { BannerProvider } from '../shell/banner';
import { ShellRoutes } from '../shell/routes';
import { EMPTY_SHELL_DATA, ShellDataContext, type ShellData } from '../shell/shell-data';
import { ShortcutKeys } from '../shell/shortcut-keys';
import { createThemeWatcher } from '../shell/theme';
import { ThemeContext } from '../shell/theme-context';

export const where = { current: '' };

function LocationProbe() {
  const location = useLocation();
  where.current = location.pathname + location.search;
  return null;
}

/** Sizes the window: matchMedia answers min-width queries from it. */
export function viewport(width: number, height = 900) {
  Object.assign(window, { innerWidth: width, innerHeight: height });
  window.matchMedia = (query: string) => {
    const min = /min-width: (\d+)px/.exec(query);
    return {
      matches: min ? width >= Number(min[1]) : false,
      media: query,
      onchange: null,
      addEventListener: () => {},
      removeEventListener: () => {},
      addListener: () => {},
      removeListener: () => {},
      dispatchEvent: () => false,
    };
  };
}

export function renderShell(address: string, { width = 1200, height = 900, data = {} }: { width?: number; height?: number; data?: Partial<ShellData> } = {}) {
  viewport(width, height);
  const theme = createThemeWatcher({
    storage: window.localStorage,
    matchMedia: (query) => window.matchMedia(query),
    root: document.documentElement,
    applyTheme: () => {},
  });
  return render(
    <ThemeContext.Provider value={theme}>
      <MemoryRouter initialEntries={[address]}>
        <ShellDataContext.Provider value={{ ...EMPTY_SHELL_DATA, ...data }}>
          <AssistantPanelProvider>
            <BannerProvider>
              <ShortcutKeys />
              <LocationProbe />
              <ShellRoutes />
            </BannerProvider>
          </AssistantPanelProvider>
        </ShellDataContext.Provider>
      </MemoryRouter>
    </ThemeContext.Provider>,
  );
}
