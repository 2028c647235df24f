// The user's spaces: open one, make a new one, or join with a link or code.
import { useState } from 'react';
import { Link } from 'react-router';
import type { SpacesApi } from './api';
import { SpaceMark } from './ChannelList';
import { CreateSpaceSheet } from './CreateSpaceSheet';
import { PasteInvite } from './JoinSpace';

export interface SpaceSummary {
  id: string;
  name: string;
  avatarUrl: string | null;
  /** The tile's announcement: the name, then its mentions or unread state. */
  label: string;
}

export function SpacesOverview({
  spaces,
  api,
  onOpen,
  onInvite,
}: {
  spaces: readonly SpaceSummary[];
  api: Pick<SpacesApi, 'createSpace'>;
  onOpen: (spaceId: string) => void;
  onInvite: (code: string) => void;
}) {
  const [creating, setCreating] = useState(false);
  return (
    <div className="spaces-overview">
      <h1>Spaces</h1>
      <ul>
        {spaces.map((space) => (
          <li key={space.id}>
            <Link className="space-row" to={`/spaces/${encodeURIComponent(space.id)}`} aria-label={space.label}>
              <SpaceMark name={space.name} avatarUrl={space.avatarUrl} />
              <span className="space-row-name">{space.name}</span>
            </Link>
          </li>
        ))}
      </ul>
      <button type="button" className="button primary" onClick={() => setCreating(true)}>
        New space
      </button>
      <section aria-label="Join a space">
        <h2>Join a space</h2>
        <PasteInvite onCode={onInvite} />
      </section>
      {creating && <CreateSpaceSheet create={api.createSpace} onCreated={onOpen} onClose={() => setCreating(false)} />}
    </div>
  );
}
