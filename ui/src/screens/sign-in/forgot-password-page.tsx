// /forgot-password: asks for a reset link. The confirmation never says whether
// the address has an account.
import { useState } from 'react';
import { Link } from 'react-router';
import { coreCall } from '../../core';
import { Card, Failure, Field, Form, Submit, useAction } from './form';

export default function ForgotPasswordPage() {
  const [email, setEmail] = useState('');
  const [sent, setSent] = useState(false);
  const { busy, error, run } = useAction();
  const send = async () => {
    const done = await run(() => coreCall('forgotPassword', { email }));
    if (done.ok) setSent(true);
  };
  if (sent) {
    return (
      <Card title="Check your email" text="If an account uses this address, we sent it a link to reset your password.">
        <Link to="/sign-in" className="button primary">
          Back to sign in
        </Link>
      </Card>
    );
  }
  return (
    <Card title="Forgot your password?" text="Enter your email address and we will send you a link to reset it.">
      <Form onSubmit={send}>
        <Field label="Email" type="email" value={email} onChange={setEmail} autoComplete="email" autoFocus />
        <Failure text={error} />
        <Submit busy={busy}>Send link</Submit>
      </Form>
      <Link to="/sign-in" className="button link">
        Back to sign in
      </Link>
    </Card>
  );
}
