// Adding a channel another space shares into one of the spaces the user
// administers: the share's preview, a space to put it in, then accepting.
import { useState } from 'react';
import { Failure, useAction } from '../screens/sign-in/form';
import type { SpacesApi } from './api';
import { BrokenLink, usePreview } from './preview';
import { LINK_BROKEN } from './texts';

export function AcceptShare({ code, api, onAdded }: { code: string; api: Pick<SpacesApi, 'previewShare' | 'acceptShare'>; onAdded: (spaceId: string, chatId: string) => void }) {
  const loaded = usePreview(api.previewShare, code);
  const [picked, setPicked] = useState<string | null>(null);
  const { busy, error, run } = useAction();
  if (loaded.state === 'loading') return <div className="screen-waiting" aria-busy="true" />;
  if (loaded.state === 'broken') return <BrokenLink title={LINK_BROKEN} reason={loaded.reason} />;
  const { preview } = loaded;
  const space = picked ?? preview.spaces[0]?.id ?? '';
  const accept = async () => {
    const added = await run(() => api.acceptShare(code, space));
    if (added.ok) onAdded(space, added.value);
  };
  return (
    <main className="card">
      <h1>
        {preview.private ? '🔒 ' : '#'}
        {preview.name}
      </h1>
      {preview.topic && <p className="card-text">{preview.topic}</p>}
      <p className="field-hint">Shared by {preview.space.name}</p>
      {preview.spaces.length === 0 ? (
        <p className="card-text">A shared channel can be added only to a space you manage.</p>
      ) : (
        <>
          <div className="field">
            <label className="field-label" htmlFor="share-space">
              Add to
            </label>
            <select id="share-space" value={space} onChange={(event) => setPicked(event.target.value)}>
              {preview.spaces.map((option) => (
                <option key={option.id} value={option.id}>
                  {option.name}
                </option>
              ))}
            </select>
          </div>
          <Failure text={error} />
          <button type="button" className="button primary" disabled={busy} onClick={() => void accept()}>
            Add channel
          </button>
        </>
      )}
    </main>
  );
}
