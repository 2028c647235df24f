import { HashRouter } from 'react-router';
import { AssistantPanelProvider } from './shell/assistant-panel';
import { BannerProvider } from './shell/banner';
import { ShellRoutes } from './shell/routes';
import { ShellDataProvider } from './shell/shell-data-provider';
import { ShortcutKeys } from './shell/shortcut-keys';
import type { ThemeWatcher } from './shell/theme';
import { ThemeContext } from './shell/theme-context';

/** The interface: every route in its frame, with the shell's keys and banner. */
export function App({ theme }: { theme: ThemeWatcher }) {
  return (
    <ThemeContext.Provider value={theme}>
      {/* Routes live in the fragment: the host serves one document, and the
          core moves the page by setting the fragment. */}
      <HashRouter>
        <ShellDataProvider>
          <AssistantPanelProvider>
            <BannerProvider>
              <ShortcutKeys />
              <ShellRoutes />
            </BannerProvider>
          </AssistantPanelProvider>
        </ShellDataProvider>
      </HashRouter>
    </ThemeContext.Provider>
  );
}
