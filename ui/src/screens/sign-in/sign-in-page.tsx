// /sign-in: email and password, phone number, or an identity provider, and
// the steps a sign-in answer can ask for.
import { lazy, Suspense, useState } from 'react';
import { Link, useSearchParams } from 'react-router';
import { coreCall } from '../../core';
import { useSession } from '../../shell/session';
import { Card, Failure, Field, Form, ProviderButtons, Submit, useAction } from './form';
import { CheckEmail, follow, NameStep, PinStep, SecondFactorStep, type StepHandler } from './steps';
import { signInPageError } from './texts';

// The phone form carries the numbering plans of every country: loaded only when chosen.
const PhoneSignIn = lazy(() => import('./phone-sign-in').then((m) => ({ default: m.PhoneSignIn })));

type Shown = Parameters<StepHandler>[0] | { step: 'start'; phone: boolean };

function PasswordSignIn({ onStep, onPhone }: { onStep: StepHandler; onPhone: (() => void) | null }) {
  const [query] = useSearchParams();
  const param = query.get('error');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const { busy, error, setError, run } = useAction();
  const send = async () => {
    const done = await run(() => coreCall('signInWithPassword', { email, password }));
    if (done.ok) follow(done.value, onStep, setError);
  };
  return (
    <Card title="Sign in to Velna">
      <Failure text={error ?? (param === null ? null : signInPageError(param))} />
      <Form onSubmit={send}>
        <Field label="Email" type="email" value={email} onChange={setEmail} autoComplete="username" autoFocus />
        <Field label="Password" type="password" value={password} onChange={setPassword} autoComplete="current-password" />
        <Submit busy={busy}>Sign in</Submit>
      </Form>
      <Link to="/forgot-password" className="button link">
        Forgot your password?
      </Link>
      <div className="divider">or</div>
      {onPhone && (
        <button type="button" className="button" onClick={onPhone}>
          Continue with your phone number
        </button>
      )}
      <ProviderButtons verb="Continue with" onError={setError} />
      <p className="card-footer">
        New to Velna? <Link to="/sign-up">Create an account</Link>
        <br />
        <Link to="/own-server">Connect to your own server</Link>
      </p>
    </Card>
  );
}

export default function SignInPage() {
  const session = useSession();
  const [shown, setShown] = useState<Shown>({ step: 'start', phone: false });

  switch (shown.step) {
    case 'second-factor':
      return <SecondFactorStep mfaToken={shown.mfaToken} onStep={setShown} />;
    case 'pin':
      return <PinStep pinToken={shown.pinToken} onStep={setShown} />;
    case 'name':
      return <NameStep />;
    case 'check-email':
      return <CheckEmail />;
    case 'signed-in':
      // The session turns ready and the guard moves on to where the user was going.
      return <Card title="Signing you in" />;
    case 'start':
      return shown.phone && session.phoneSignIn ? (
        <Suspense fallback={<Card title="Sign in with your phone" />}>
          <PhoneSignIn onStep={setShown} onBack={() => setShown({ step: 'start', phone: false })} />
        </Suspense>
      ) : (
        <PasswordSignIn onStep={setShown} onPhone={session.phoneSignIn ? () => setShown({ step: 'start', phone: true }) : null} />
      );
  }
}
