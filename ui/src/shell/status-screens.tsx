// The screens the shell shows in place of a route: waiting for the session, a
// failed start, and an address with no page.
import { useState } from 'react';
import { coreCall } from '../core';
import { AppLink } from './links';

export function Notice({ title, text, children }: { title: string; text?: string; children?: React.ReactNode }) {
  return (
    <section className="notice">
      <h1>{title}</h1>
      {text && <p>{text}</p>}
      {children}
    </section>
  );
}

export function WaitingScreen({ firstRun }: { firstRun: boolean }) {
  return (
    <div className="status-screen" role="status" aria-busy="true">
      {firstRun ? (
        <Notice
          title="Setting up encryption on this device"
          text="Your keys are made and kept on this device. The first time takes a moment."
        />
      ) : (
        <Notice title="Opening Velna" text="One moment while we check your session." />
      )}
    </div>
  );
}

export function StartErrorScreen({ error }: { error: string | null }) {
  const [busy, setBusy] = useState(false);
  const retry = () => {
    setBusy(true);
    // The session slice reports how the new start goes, failures included.
    const done = () => setBusy(false);
    coreCall('retrySession', {}).then(done, done);
  };
  return (
    <div className="status-screen" role="alert">
      <Notice title="Velna could not start" text={error ?? undefined}>
        <button type="button" className="button primary" onClick={retry} disabled={busy}>
          Try again
        </button>
        {/* The server in use may be the wrong one, not merely out of reach. */}
        <AppLink to="/own-server" className="button link">
          Connect to your own server
        </AppLink>
      </Notice>
    </div>
  );
}

export function NotFoundScreen({ button }: { button: 'sign-in' | 'chats' }) {
  return (
    <div className="status-screen">
      <Notice title="Page not found" text="There is no page at this address in Velna.">
        {button === 'sign-in' ? (
          <AppLink to="/sign-in" className="button primary">
            Go to sign in
          </AppLink>
        ) : (
          <AppLink to="/chats" className="button primary">
            Go to your chats
          </AppLink>
        )}
      </Notice>
    </div>
  );
}
