// /own-server: pointing this device at an organisation's own server.
import { useState } from 'react';
import { coreCall } from '../../core';
import { useSession } from '../../shell/session';
import { Card, Failure, Field, Form, useAction } from './form';
import { checkOrigin } from './origin';
import { CHECK_ORIGIN, SERVER_DID_NOT_WORK } from './texts';

export default function OwnServerPage() {
  const { serverOrigin, defaultServerOrigin } = useSession();
  const away = serverOrigin !== defaultServerOrigin;
  const [address, setAddress] = useState(away ? serverOrigin : '');
  const { busy, error, setError, run } = useAction();

  // A change reloads the page at /sign-in, so success needs nothing here.
  const connect = () => {
    const origin = checkOrigin(address);
    if (origin === null) setError(CHECK_ORIGIN);
    else void run(() => coreCall('setServerOrigin', { origin }), SERVER_DID_NOT_WORK);
  };
  const useDefault = () => void run(() => coreCall('setServerOrigin', { origin: null }), SERVER_DID_NOT_WORK);

  return (
    <Card
      title="Connect to your own server"
      text="If your organisation runs its own Velna server, enter its address here. Otherwise keep the Velna server."
    >
      <p>{`This app uses ${serverOrigin}.`}</p>
      <Form onSubmit={connect}>
        <Field
          label="Server address"
          type="url"
          inputMode="url"
          value={address}
          onChange={setAddress}
          hint="Changing the server signs you out on this device."
        />
        <Failure text={error} />
        <button type="submit" className="button primary" disabled={busy}>
          {busy ? 'Connecting' : 'Connect'}
        </button>
      </Form>
      {away && (
        <button type="button" className="button" disabled={busy} onClick={useDefault}>
          Use the Velna server
        </button>
      )}
    </Card>
  );
}
