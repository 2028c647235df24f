// /sign-up/email: a new account with a name, an email address and a password.
import { useState } from 'react';
import { Link } from 'react-router';
import { coreCall } from '../../core';
import { Card, Failure, Field, Form, Submit, useAction } from './form';
import { CheckEmail } from './steps';

export default function RegistrationPage() {
  const [firstName, setFirstName] = useState('');
  const [lastName, setLastName] = useState('');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [checkEmail, setCheckEmail] = useState(false);
  const { busy, error, run } = useAction();

  const send = async () => {
    const done = await run(() => coreCall('registerAccount', { firstName, lastName, email, password }));
    // A signed-in account is reported by the session, which moves the page on.
    if (done.ok && done.value.outcome === 'check-email') setCheckEmail(true);
  };

  if (checkEmail) return <CheckEmail />;
  return (
    <Card title="Sign up with email">
      <Form onSubmit={send}>
        <Field label="First name" value={firstName} onChange={setFirstName} autoComplete="given-name" maxLength={60} autoFocus />
        <Field label="Last name (optional)" value={lastName} onChange={setLastName} autoComplete="family-name" maxLength={60} />
        <Field label="Email" type="email" value={email} onChange={setEmail} autoComplete="email" />
        <Field
          label="Password"
          type="password"
          value={password}
          onChange={setPassword}
          autoComplete="new-password"
          hint="At least 8 characters."
        />
        <Failure text={error} />
        <Submit busy={busy}>Create account</Submit>
      </Form>
      <p className="card-footer">
        Already have an account? <Link to="/sign-in">Sign in</Link>
      </p>
    </Card>
  );
}
