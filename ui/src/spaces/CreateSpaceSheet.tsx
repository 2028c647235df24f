// The sheet that makes a new space: its name and about, and what a space is.
import { useState } from 'react';
import { Failure, Field, Form, Submit, useAction } from '../screens/sign-in/form';
import { spaceFormProblem, SPACE_ABOUT_LIMIT, SPACE_NAME_LIMIT } from './rules';
import { CancelButton, Sheet } from './Sheet';
import { SPACE_SHEET_TEXT } from './texts';

export function CreateSpaceSheet({ create, onCreated, onClose }: { create: (name: string, about: string) => Promise<string>; onCreated: (spaceId: string) => void; onClose: () => void }) {
  const [name, setName] = useState('');
  const [about, setAbout] = useState('');
  const { busy, error, setError, run } = useAction();
  const submit = async () => {
    const problem = spaceFormProblem(name, about);
    if (problem) return setError(problem);
    const made = await run(() => create(name.trim(), about.trim()));
    if (made.ok) onCreated(made.value);
  };
  return (
    <Sheet title="New space" onClose={onClose}>
      <p className="sheet-text">{SPACE_SHEET_TEXT}</p>
      <Form onSubmit={() => void submit()}>
        <Field label="Name" value={name} onChange={setName} maxLength={SPACE_NAME_LIMIT} autoFocus />
        <Field label="About" value={about} onChange={setAbout} maxLength={SPACE_ABOUT_LIMIT} hint="Optional" />
        <Failure text={error} />
        <div className="sheet-buttons">
          <CancelButton onClose={onClose} />
          <Submit busy={busy}>Create space</Submit>
        </div>
      </Form>
    </Sheet>
  );
}
