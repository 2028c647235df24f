// The user's spaces: open one, make a new one, or join with a link or code.
import { useState } from 'react';
import { Link } from 'react-router';
import type { SpaceRow } from '../core';
import type { SpacesApi } from './api';
import { SpaceMark } from './ChannelList';
import { CreateSpaceSheet } from './CreateSpaceSheet';
import { JoinSpace, PasteInvite } from './JoinSpace';

export function SpacesOverview({
  spaces,
  api,
  onOpen,
}: {
  spaces: ReadonlyArray<Pick<SpaceRow, 'id' | 'name' | 'avatarUrl' | 'announcement'>>;
  api: Pick<SpacesApi, 'createSpace' | 'previewSpaceInvite' | 'joinSpace' | 'setSpaceOrder'>;
  onOpen: (spaceId: string) => void;
}) {
  // The rail and Control+1 to 9 follow this order.
  const move = (from: number, to: number) => {
    const ids = spaces.map((space) => space.id);
    ids.splice(to, 0, ...ids.splice(from, 1));
    void api.setSpaceOrder(ids);
  };
  const [creating, setCreating] = useState(false);
  const [invite, setInvite] = useState<string | null>(null);
  return (
    <div className="spaces-overview">
      <h1>Spaces</h1>
      <ul>
        {spaces.map((space, i) => (
          <li key={space.id} className="space-item">
            <Link className="space-row" to={`/spaces/${encodeURIComponent(space.id)}`} aria-label={space.announcement}>
              <SpaceMark name={space.name} avatarUrl={space.avatarUrl} />
              <span className="space-row-name">{space.name}</span>
            </Link>
            <button type="button" className="button link" aria-label={`Move ${space.name} up`} disabled={i === 0} onClick={() => move(i, i - 1)}>
              ↑
            </button>
            <button type="button" className="button link" aria-label={`Move ${space.name} down`} disabled={i === spaces.length - 1} onClick={() => move(i, i + 1)}>
              ↓
            </button>
          </li>
        ))}
      </ul>
      <button type="button" className="button primary" onClick={() => setCreating(true)}>
        New space
      </button>
      <section aria-label="Join a space">
        <h2>Join a space</h2>
        {invite === null ? <PasteInvite onInvite={setInvite} /> : <JoinSpace invite={invite} api={api} onJoined={onOpen} />}
      </section>
      {creating && <CreateSpaceSheet create={api.createSpace} onCreated={onOpen} onClose={() => setCreating(false)} />}
    </div>
  );
}
