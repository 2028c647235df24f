import { HashRouter } from 'react-router';
import { SaveToasts } from './media/SaveToasts';
import { NotifyWatcher } from './notify/NotifyWatcher';
import { AssistantPanelProvider } from './shell/assistant-panel';
import { BannerProvider } from './shell/banner';
import { ShellRoutes } from './shell/routes';
import { useSession } from './shell/session';
import { ShellDataProvider } from './shell/shell-data-provider';
import { ShortcutKeys } from './shell/shortcut-keys';
import type { ThemeWatcher } from './shell/theme';
import { ThemeContext } from './shell/theme-context';

// Saves outlive the chat they started in, so their notes stay whatever is shown.
function SaveNotes() {
  return useSession().state === 'ready' ? <SaveToasts /> : null;
}

// Sounds, banners and the title count follow the signed-in user's chats.
function Notices() {
  return useSession().state === 'ready' ? <NotifyWatcher /> : null;
}

/** The interface: every route in its frame, with the shell's keys, banner, notices and save notes. */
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
              <SaveNotes />
              <Notices />
            </BannerProvider>
          </AssistantPanelProvider>
        </ShellDataProvider>
      </HashRouter>
    </ThemeContext.Provider>
  );
}
