// Joining a space from an invite: the invite's preview first (name, about,
// member count), then joining; and reading a link or code the user pastes.
import { useState } from 'react';
import { Failure, Field, Form, Submit, useAction } from '../screens/sign-in/form';
import type { SpacesApi } from './api';
import { SpaceMark } from './ChannelList';
import { inviteCode } from './links';
import { BrokenLink, usePreview } from './preview';
import { INVITE_BROKEN, memberCountText } from './texts';

export function JoinSpace({ code, api, onJoined }: { code: string; api: Pick<SpacesApi, 'previewInvite' | 'joinSpace'>; onJoined: (spaceId: string) => void }) {
  const loaded = usePreview(api.previewInvite, code);
  const { busy, error, run } = useAction();
  if (loaded.state === 'loading') return <div className="screen-waiting" aria-busy="true" />;
  if (loaded.state === 'broken') return <BrokenLink title={INVITE_BROKEN} reason={loaded.reason} />;
  const { preview } = loaded;
  const join = async () => {
    if (preview.member) return onJoined(preview.id);
    const joined = await run(() => api.joinSpace(code));
    if (joined.ok) onJoined(joined.value.id);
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
export function PasteInvite({ onCode }: { onCode: (code: string) => void }) {
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const submit = () => {
    const code = inviteCode(text);
    if (code === '') return setError('Paste an invite link or code.');
    onCode(code);
  };
  return (
    <Form onSubmit={submit}>
      <Field label="Invite link or code" value={text} onChange={setText} />
      <Failure text={error} />
      <Submit busy={false}>Continue</Submit>
    </Form>
  );
}
