// Joining a space from an invite (a link or a code, which the core reads):
// the invite's preview first (name, about, member count), then joining.
import { useState } from 'react';
import { Failure, Field, Form, Submit, useAction } from '../screens/sign-in/form';
import type { SpacesApi } from './api';
import { SpaceMark } from './ChannelList';
import { BrokenLink, usePreview } from './preview';
import { INVITE_BROKEN, memberCountText } from './texts';

export function JoinSpace({ invite, api, onJoined }: { invite: string; api: Pick<SpacesApi, 'previewSpaceInvite' | 'joinSpace'>; onJoined: (spaceId: string) => void }) {
  const loaded = usePreview(api.previewSpaceInvite, invite);
  const { busy, error, run } = useAction();
  if (loaded.state === 'loading') return <div className="screen-waiting" aria-busy="true" />;
  if (loaded.state === 'broken') return <BrokenLink title={INVITE_BROKEN} reason={loaded.reason} />;
  const { preview } = loaded;
  const join = async () => {
    if (preview.member) return onJoined(preview.id);
    const joined = await run(() => api.joinSpace(invite));
    if (joined.ok) onJoined(joined.value);
  };
  return (
    <main className="card invite-card">
      <SpaceMark name={preview.name} avatarUrl={preview.avatarUrl} className="space-mark large" />
      <h1>{preview.name}</h1>
      {preview.about && <p className="card-text">{preview.about}</p>}
      <p className="field-hint">{memberCountText(preview.memberCount)}</p>
      {preview.guest && !preview.member && (
        <p className="card-text">You join as a guest, in {preview.channels.map((name) => `#${name}`).join(', ')}.</p>
      )}
      <Failure text={error} />
      <button type="button" className="button primary" disabled={busy} onClick={() => void join()}>
        {preview.member ? 'Open space' : 'Join space'}
      </button>
    </main>
  );
}

/** A field for a pasted invite link or code; goes on to the invite's preview. */
export function PasteInvite({ onInvite }: { onInvite: (invite: string) => void }) {
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const submit = () => {
    if (text.trim() === '') return setError('Paste an invite link or code.');
    onInvite(text.trim());
  };
  return (
    <Form onSubmit={submit}>
      <Field label="Invite link or code" value={text} onChange={setText} />
      <Failure text={error} />
      <Submit busy={false}>Continue</Submit>
    </Form>
  );
}
