import { BrowserRouter } from 'react-router';
import { AssistantPanelProvider } from './shell/assistant-panel';
import { BannerProvider } from './shell/banner';
import { ShellRoutes } from './shell/routes';
import { ShortcutKeys } from './shell/shortcut-keys';
import type { ThemeWatcher } from './shell/theme';
import { ThemeContext } from './shell/theme-context';

/** The interface: every route in its frame, with the shell's keys and banner. */
export function App({ theme }: { theme: ThemeWatcher }) {
  return (
    <ThemeContext.Provider value={theme}>
      <BrowserRouter>
        <AssistantPanelProvider>
          <BannerProvider>
            <ShortcutKeys />
            <ShellRoutes />
          </BannerProvider>
        </AssistantPanelProvider>
      </BrowserRouter>
    </ThemeContext.Provider>
  );
}
