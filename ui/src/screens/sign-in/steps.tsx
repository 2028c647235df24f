// The steps after the first one of a sign-in: second factor, PIN, the new
// account's name, and the note to check one's email.
import { useState } from 'react';
import { coreCall, type SignInStep } from '../../core';
import { Card, CodeInput, Failure, Field, Form, Submit, useAction, useCodeInput } from './form';

/** Goes on to the next step; a failed answer is never one. */
export type StepHandler = (step: Exclude<SignInStep, { step: 'failed' }>) => void;

/** Hands a sign-in answer on, or shows its failure where it was asked. */
export function follow(step: SignInStep, onStep: StepHandler, showFailure: (text: string) => void) {
  if (step.step === 'failed') showFailure(step.error);
  else onStep(step);
}

export function SecondFactorStep({ mfaToken, onStep }: { mfaToken: string; onStep: StepHandler }) {
  const { busy, error, setError, run } = useAction();
  const send = async (code: string) => {
    const done = await run(() => coreCall('submitSecondFactor', { mfaToken, code }));
    if (done.ok) follow(done.value, onStep, setError);
  };
  const code = useCodeInput(send, false);
  return (
    <Card title="Two-step verification" text="Enter the 6-digit code from your authenticator app.">
      <Form onSubmit={code.submit}>
        <CodeInput label="Code" value={code.value} onChange={code.change} />
        <Failure text={error} />
        <Submit busy={busy}>Continue</Submit>
      </Form>
    </Card>
  );
}

export function PinStep({ pinToken, onStep }: { pinToken: string; onStep: StepHandler }) {
  const { busy, error, setError, run } = useAction();
  const [notice, setNotice] = useState<string | null>(null);
  const send = async (pin: string) => {
    const done = await run(() => coreCall('submitPin', { pinToken, pin }));
    if (done.ok) follow(done.value, onStep, setError);
  };
  const pin = useCodeInput(send, false);
  const recover = async () => {
    const done = await run(() => coreCall('recoverPin', { pinToken }));
    if (done.ok) setNotice(done.value);
  };
  return (
    <Card title="Enter your PIN" text="This account is protected with a 6-digit PIN.">
      <Form onSubmit={pin.submit}>
        <CodeInput label="PIN" value={pin.value} onChange={pin.change} secret />
        <Failure text={error} />
        {notice && (
          <p className="notice-text" role="status">
            {notice}
          </p>
        )}
        <Submit busy={busy}>Continue</Submit>
        <button type="button" className="button link" disabled={busy} onClick={recover}>
          Forgot your PIN?
        </button>
      </Form>
    </Card>
  );
}

export function NameStep() {
  const { busy, error, run } = useAction();
  const [name, setName] = useState('');
  // The new user record ends the sign-in; the session reports it.
  const send = () => run(() => coreCall('nameNewAccount', { name }));
  return (
    <Card title="What should people call you?" text="Your name is shown to the people you talk to.">
      <Form onSubmit={send}>
        <Field label="Your name" value={name} onChange={setName} autoComplete="name" maxLength={80} autoFocus />
        <Failure text={error} />
        <Submit busy={busy}>Continue</Submit>
      </Form>
    </Card>
  );
}

export function CheckEmail() {
  return (
    <Card
      title="Check your email"
      text="We sent you a link to confirm your email address. Open it on this device, then sign in."
    />
  );
}
