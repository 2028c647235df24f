// Signing in with a phone number: the number for a chosen country, then the
// code sent to it by text message.
import { useEffect, useId, useMemo, useState } from 'react';
import type { CountryCode } from 'libphonenumber-js/min';
import { coreCall } from '../../core';
import { resendLabel } from './code-field';
import { Card, CodeInput, Failure, Field, Form, Submit, useAction, useCodeInput } from './form';
import { countries, defaultCountry, phoneForCountry } from './phone';
import { follow, type StepHandler } from './steps';
import { CHECK_PHONE } from './texts';

interface Sent {
  phone: string;
  startToken: string;
  resendAfter: number;
}

/** Seconds left of `total`, counting down once a second from each new `start`. */
function useCountdown(total: number, start: unknown) {
  const [left, setLeft] = useState(total);
  useEffect(() => {
    setLeft(total);
    const timer = setInterval(() => setLeft((was) => (was > 1 ? was - 1 : 0)), 1000);
    return () => clearInterval(timer);
  }, [total, start]);
  return left;
}

function CodeStep({ sent, resend, onStep }: { sent: Sent; resend: () => Promise<void>; onStep: StepHandler }) {
  const { busy, error, setError, run } = useAction();
  const left = useCountdown(sent.resendAfter, sent);
  const send = async (code: string) => {
    const done = await run(() => coreCall('submitPhoneCode', { startToken: sent.startToken, code }));
    if (done.ok) follow(done.value, onStep, setError);
  };
  const code = useCodeInput(send, true);
  return (
    <Card title="Enter the code" text={`We sent a 6-digit code by text message to ${sent.phone}.`}>
      <Form onSubmit={code.submit}>
        <CodeInput label="Code" value={code.value} onChange={code.change} />
        <Failure text={error} />
        <Submit busy={busy}>Continue</Submit>
        <button type="button" className="button link" disabled={busy || left > 0} onClick={() => run(resend)}>
          {resendLabel(left)}
        </button>
      </Form>
    </Card>
  );
}

export function PhoneSignIn({ onStep, onBack }: { onStep: StepHandler; onBack: () => void }) {
  const countryId = useId();
  const known = useMemo(() => countries(), []);
  const [country, setCountry] = useState<CountryCode>(() => defaultCountry(navigator.language, known));
  const [number, setNumber] = useState('');
  const [sent, setSent] = useState<Sent | null>(null);
  const { busy, error, setError, run } = useAction();

  const start = async (phone: string) => {
    const done = await run(() => coreCall('startPhoneSignIn', { phone }));
    if (done.ok) setSent({ phone, ...done.value });
  };
  const submit = () => {
    const phone = phoneForCountry(number, country);
    if (phone === null) setError(CHECK_PHONE);
    else void start(phone);
  };

  if (sent) {
    const resend = async () => {
      const again = await coreCall('startPhoneSignIn', { phone: sent.phone });
      setSent({ phone: sent.phone, ...again });
    };
    return <CodeStep sent={sent} resend={resend} onStep={onStep} />;
  }
  return (
    <Card title="Sign in with your phone" text="We will send you a code by text message.">
      <Form onSubmit={submit}>
        <div className="field">
          <label className="field-label" htmlFor={countryId}>
            Country
          </label>
          <select id={countryId} value={country} onChange={(event) => setCountry(event.target.value as CountryCode)}>
            {known.map((entry) => (
              <option key={entry.code} value={entry.code}>
                {entry.name} (+{entry.callingCode})
              </option>
            ))}
          </select>
        </div>
        <Field label="Phone number" value={number} onChange={setNumber} type="tel" autoComplete="tel-national" autoFocus />
        <Failure text={error} />
        <Submit busy={busy}>Send code</Submit>
        <button type="button" className="button link" onClick={onBack}>
          Use your email instead
        </button>
      </Form>
    </Card>
  );
}
