import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { bridge, exposeForAutomation, host } from './bridge';
import './app.css';

exposeForAutomation(window, bridge.invoke);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App host={host} />
  </StrictMode>,
);
