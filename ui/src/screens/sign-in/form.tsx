// Pieces shared by the sign-in screens: the card, fields, the failure line,
// the provider buttons and running one call at a time.
import { useCallback, useId, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { coreCall } from '../../core';
import { CodeField, CODE_LENGTH } from './code-field';
import { failureText, PROVIDERS } from './texts';

export function Card({ title, text, children }: { title: string; text?: ReactNode; children?: ReactNode }) {
  return (
    <main className="card">
      <h1>{title}</h1>
      {text && <p className="card-text">{text}</p>}
      {children}
    </main>
  );
}

export function Failure({ text }: { text: string | null }) {
  return text ? (
    <p className="failure" role="alert">
      {text}
    </p>
  ) : null;
}

interface FieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  type?: 'text' | 'email' | 'password' | 'tel' | 'url';
  autoComplete?: string;
  hint?: string;
  maxLength?: number;
  inputMode?: 'numeric' | 'email' | 'tel' | 'url' | 'text';
  autoFocus?: boolean;
}

export function Field({ label, onChange, hint, ...input }: FieldProps) {
  const id = useId();
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      <input {...input} id={id} aria-describedby={hint ? `${id}-hint` : undefined} onChange={(event) => onChange(event.target.value)} />
      {hint && (
        <span className="field-hint" id={`${id}-hint`}>
          {hint}
        </span>
      )}
    </div>
  );
}

/** Runs one call at a time and keeps the text of its failure. */
export function useAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(async <T,>(call: () => Promise<T>, otherwise?: string): Promise<{ ok: true; value: T } | { ok: false }> => {
    setBusy(true);
    setError(null);
    try {
      return { ok: true, value: await call() };
    } catch (failure) {
      setError(failureText(failure, otherwise));
      return { ok: false };
    } finally {
      setBusy(false);
    }
  }, []);
  return { busy, error, setError, run };
}

/** A form whose submit runs `onSubmit` instead of loading a page. */
export function Form({ onSubmit, children }: { onSubmit: () => void; children: ReactNode }) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };
  return (
    <form className="form" onSubmit={submit} noValidate>
      {children}
    </form>
  );
}

export function Submit({ busy, children }: { busy: boolean; children: ReactNode }) {
  return (
    <button type="submit" className="button primary" disabled={busy}>
      {children}
    </button>
  );
}

/** A six-digit field. With `autoSubmit`, reaching the sixth digit submits, never twice the same by typing. */
export function useCodeInput(onSubmit: (code: string) => void, autoSubmit: boolean) {
  const field = useRef(new CodeField());
  const [value, setValue] = useState('');
  const change = (text: string) => {
    const typed = field.current.type(text);
    setValue(typed.value);
    if (autoSubmit && typed.submit) onSubmit(typed.value);
  };
  const submit = () => {
    field.current.submitted(value);
    onSubmit(value);
  };
  return { value, change, submit };
}

export function CodeInput({ label, value, onChange, secret }: { label: string; value: string; onChange: (text: string) => void; secret?: boolean }) {
  return (
    <Field
      label={label}
      value={value}
      onChange={onChange}
      type={secret ? 'password' : 'text'}
      inputMode="numeric"
      autoComplete={secret ? 'off' : 'one-time-code'}
      maxLength={CODE_LENGTH}
      autoFocus
    />
  );
}

export function ProviderButtons({ verb, onError }: { verb: 'Continue with' | 'Sign up with'; onError: (text: string) => void }) {
  const [busy, setBusy] = useState(false);
  const start = async (provider: (typeof PROVIDERS)[number]['id']) => {
    setBusy(true);
    try {
      // Settles once the browser has come back and the session has its user.
      await coreCall('signInWithProvider', { provider });
    } catch (failure) {
      onError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="providers">
      {PROVIDERS.map((provider) => (
        <button key={provider.id} type="button" className="button" disabled={busy} onClick={() => start(provider.id)}>
          {verb} {provider.name}
        </button>
      ))}
    </div>
  );
}
