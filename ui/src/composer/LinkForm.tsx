import { useState } from 'react';
import { normaliseHref } from './href';

export interface LinkFormProps {
  /** True when the form edits the link of a selection (only the address is asked for). */
  withSelection: boolean;
  existingHref: string | null;
  onSubmit: (href: string, text: string) => void;
  onRemove: () => void;
  onCancel: () => void;
}

export const LINK_ERROR = 'Enter a web address such as velna.example or an e-mail address such as name@example.com.';

export function LinkForm({ withSelection, existingHref, onSubmit, onRemove, onCancel }: LinkFormProps) {
  const [href, setHref] = useState(existingHref ?? '');
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const editing = existingHref !== null;

  const submit = () => {
    const address = normaliseHref(href);
    if (address === null) setError(LINK_ERROR);
    else onSubmit(address, text);
  };

  return (
    <form
      className="link-form"
      aria-label={editing ? 'Edit link' : 'Add link'}
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          onCancel();
        }
      }}
    >
      <h3>{editing ? 'Edit link' : 'Add link'}</h3>
      {!withSelection && (
        <label>
          Text
          <input value={text} placeholder="Words to show" onChange={(e) => setText(e.target.value)} />
        </label>
      )}
      <label>
        Link
        <input
          autoFocus
          value={href}
          placeholder="https://"
          aria-invalid={error !== null}
          onChange={(e) => {
            setHref(e.target.value);
            setError(null);
          }}
        />
      </label>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="form-actions">
        {editing && (
          <button type="button" onClick={onRemove}>
            Remove link
          </button>
        )}
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="submit">{editing ? 'Save link' : 'Add link'}</button>
      </div>
    </form>
  );
}
