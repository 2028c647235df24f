// The space's channels the user may join: name, topic, members, and a join
// (or open) button each.
import { useEffect, useState } from 'react';
import { Failure, useAction } from '../screens/sign-in/form';
import type { ChannelEntry } from '../core';
import type { SpacesApi } from './api';
import { CancelButton, Sheet } from './Sheet';
import { memberCountText } from './texts';

export function BrowseChannels({
  spaceId,
  all,
  api,
  onOpen,
  onClose,
}: {
  spaceId: string;
  /** Admins see private channels they are not in. */
  all: boolean;
  api: Pick<SpacesApi, 'channels' | 'joinChannel'>;
  onOpen: (chatId: string) => void;
  onClose: () => void;
}) {
  const [entries, setEntries] = useState<ChannelEntry[] | null>(null);
  const { busy, error, run } = useAction();
  useEffect(() => {
    void run(() => api.channels(spaceId, all)).then((got) => got.ok && setEntries(got.value));
  }, [spaceId, all]);
  const open = async (entry: ChannelEntry) => {
    if (entry.joined) return onOpen(entry.id);
    const joined = await run(() => api.joinChannel(spaceId, entry.id));
    if (joined.ok) onOpen(entry.id);
  };
  return (
    <Sheet title="Channels" onClose={onClose}>
      {entries?.length === 0 && <p className="sheet-text">No channels to join.</p>}
      <ul className="browse-list">
        {(entries ?? []).map((entry) => (
          <li key={entry.id} className="browse-row">
            <span className="browse-main">
              <strong>
                {entry.private ? '🔒 ' : '#'}
                {entry.name}
              </strong>
              {entry.topic && <span className="field-hint">{entry.topic}</span>}
              <span className="field-hint">{memberCountText(entry.memberCount)}</span>
            </span>
            <button type="button" className="button" disabled={busy} onClick={() => void open(entry)}>
              {entry.joined ? 'Open' : 'Join'}
            </button>
          </li>
        ))}
      </ul>
      <Failure text={error} />
      <div className="sheet-buttons">
        <CancelButton onClose={onClose} label="Done" />
      </div>
    </Sheet>
  );
}
