// The two reset pages: a new secret entered twice, sent with the link's token.
import { useState } from 'react';
import { Link, useSearchParams } from 'react-router';
import { Card, Failure, Field, Form, Submit, useAction } from './form';

interface ResetPageProps {
  title: string;
  label: string;
  repeatLabel: string;
  done: string;
  pin: boolean;
  send: (token: string, value: string, repeated: string) => Promise<unknown>;
}

export function ResetPage({ title, label, repeatLabel, done: doneTitle, pin, send }: ResetPageProps) {
  const [query] = useSearchParams();
  const token = query.get('token') ?? '';
  const [value, setValue] = useState('');
  const [repeated, setRepeated] = useState('');
  const [done, setDone] = useState(false);
  const { busy, error, run } = useAction();
  const submit = async () => {
    if ((await run(() => send(token, value, repeated))).ok) setDone(true);
  };
  if (done) {
    return (
      <Card title={doneTitle}>
        <Link to="/sign-in" className="button primary">
          Go to sign in
        </Link>
      </Card>
    );
  }
  const digits = pin ? ({ inputMode: 'numeric', maxLength: 6 } as const) : {};
  return (
    <Card title={title}>
      <Form onSubmit={submit}>
        <Field label={label} type="password" value={value} onChange={setValue} autoComplete="new-password" autoFocus {...digits} />
        <Field label={repeatLabel} type="password" value={repeated} onChange={setRepeated} autoComplete="new-password" {...digits} />
        <Failure text={error} />
        <Submit busy={busy}>Save</Submit>
      </Form>
    </Card>
  );
}
