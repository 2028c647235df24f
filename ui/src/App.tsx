import { useEffect, useState } from 'react';
import type { Host } from './bridge';

const CONNECTED = 'Connected to the desktop host.';

/** The frame every screen will live in: the navigation rail and the main pane. */
export function App({ host }: { host: Pick<Host, 'connect_sources'> }) {
  const [status, setStatus] = useState('Connecting to the desktop host…');

  useEffect(() => {
    let current = true;
    // connect_sources never fails on the host, so any rejection means there is no host.
    host.connect_sources().then(
      () => current && setStatus(CONNECTED),
      (failure: unknown) => current && setStatus(String(failure)),
    );
    return () => {
      current = false;
    };
  }, [host]);

  return (
    <div className="shell">
      <nav className="rail" aria-label="Navigation" />
      <main className="main">
        <h1>Velna</h1>
        <p className="status" role="status">
          {status}
        </p>
      </main>
    </div>
  );
}
