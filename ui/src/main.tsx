// Starts the interface, in order: theme (the start script already ran), build
// configuration, the desktop host, then the routes.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { bridge, createRelayFetch, desktop, exposeForAutomation, host } from './bridge';
import { loadConfig } from './shell/config';
import { prefetchScreens } from './shell/screens';
import { createThemeWatcher } from './shell/theme';
import './app.css';

// Before anything that waits, so test drivers reach the host as soon as the page runs.
exposeForAutomation(window, { invoke: bridge.invoke, fetch: createRelayFetch(bridge) });

async function start() {
  const theme = createThemeWatcher({
    storage: window.localStorage,
    matchMedia: (query) => window.matchMedia(query),
    root: document.documentElement,
    applyTheme: (current, preference, colour) => void desktop.applyTheme(current, preference, colour),
  });

  await loadConfig(window.localStorage);

  // The host answers this for any page; a failure means the page runs without it.
  await host.connect_sources().catch((failure: unknown) => console.error('Velna could not start the native shell', failure));

  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <App theme={theme} />
    </StrictMode>,
  );
  prefetchScreens();
}

void start();
