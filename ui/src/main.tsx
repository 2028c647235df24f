import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { bridge, createRelayFetch, exposeForAutomation, host } from './bridge';
import './app.css';

exposeForAutomation(window, { invoke: bridge.invoke, fetch: createRelayFetch(bridge) });

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App host={host} />
  </StrictMode>,
);
