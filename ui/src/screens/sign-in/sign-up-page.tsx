// /sign-up: the ways to make an account.
import { useState } from 'react';
import { Link } from 'react-router';
import { Card, Failure, ProviderButtons } from './form';

export default function SignUpPage() {
  const [error, setError] = useState<string | null>(null);
  return (
    <Card title="Create your Velna account">
      <Failure text={error} />
      <Link to="/sign-up/email" className="button primary">
        Sign up with email
      </Link>
      <ProviderButtons verb="Sign up with" onError={setError} />
      <p className="card-footer">
        Already have an account? <Link to="/sign-in">Sign in</Link>
      </p>
    </Card>
  );
}
