// /verify-email?token=…: confirms the address once per page, however often the
// screen is drawn.
import { useEffect, useState } from 'react';
import { Link, useSearchParams } from 'react-router';
import { coreCall } from '../../core';
import { Card, Failure } from './form';
import { failureText } from './texts';

const runs = new Map<string | null, Promise<null>>();

function verifyOnce(token: string | null) {
  let run = runs.get(token);
  if (!run) {
    run = coreCall('verifyEmail', { token });
    runs.set(token, run);
  }
  return run;
}

export default function VerifyEmailPage() {
  const [query] = useSearchParams();
  const token = query.get('token');
  const [outcome, setOutcome] = useState<{ ok: true } | { ok: false; error: string } | null>(null);
  useEffect(() => {
    let current = true;
    verifyOnce(token).then(
      () => current && setOutcome({ ok: true }),
      (failure: unknown) => current && setOutcome({ ok: false, error: failureText(failure) }),
    );
    return () => {
      current = false;
    };
  }, [token]);

  if (outcome === null) return <Card title="Confirming your email address" />;
  if (!outcome.ok) {
    return (
      <Card title="Your email address could not be confirmed">
        <Failure text={outcome.error} />
      </Card>
    );
  }
  return (
    <Card title="Your email address is confirmed">
      <Link to="/chats" className="button primary">
        Continue
      </Link>
    </Card>
  );
}
