// A channel's header and its settings sheet: name and topic, the switches,
// sharing with other spaces, leaving and deleting, as the user's rights allow.
import { useState } from 'react';
import { Failure, Field, Form, Submit, useAction } from '../screens/sign-in/form';
import type { ChannelChanges, SpacesApi } from './api';
import { copyText } from './copy';
import { channelShareLink } from './links';
import { channelSwitchesLocked } from './rules';
import { CancelButton, Sheet, Switch } from './Sheet';

export interface ChannelDetails {
  id: string;
  /** The space the channel is shown in. */
  spaceId: string;
  title: string;
  topic: string;
  private: boolean;
  everyone: boolean;
  announcement: boolean;
  /** Shown in its home space (not shared in from another). */
  home: boolean;
  sharedWith: ReadonlyArray<{ id: string; name: string }>;
  shareCode: string | null;
  /** Name, topic and photo. */
  canEdit: boolean;
  /** Space admin: the switches, sharing and deleting. */
  admin: boolean;
  /** The space's only own channel is never deleted. */
  deleteLocked: boolean;
}

type ChannelApi = Pick<SpacesApi, 'updateChannel' | 'leaveChannel' | 'deleteChannel' | 'shareChannel' | 'revokeShare' | 'stopSharing'>;

export function ChannelHeader({ channel, onSettings }: { channel: Pick<ChannelDetails, 'title' | 'topic' | 'private'>; onSettings: () => void }) {
  return (
    <header className="channel-header">
      <h1>
        <span aria-hidden="true">{channel.private ? '🔒 ' : '#'}</span>
        {channel.title}
      </h1>
      {channel.topic && <p className="channel-topic">{channel.topic}</p>}
      <button type="button" className="button link" onClick={onSettings}>
        Channel settings
      </button>
    </header>
  );
}

function NameAndTopic({ channel, save }: { channel: ChannelDetails; save: (changes: ChannelChanges) => Promise<unknown> }) {
  const [name, setName] = useState(channel.title);
  const [topic, setTopic] = useState(channel.topic);
  const { busy, error, run } = useAction();
  const submit = () => {
    const changes: ChannelChanges = {};
    if (name.trim() !== channel.title) changes.name = name.trim();
    if (topic.trim() !== channel.topic) changes.topic = topic.trim();
    if (Object.keys(changes).length > 0) void run(() => save(changes));
  };
  return (
    <Form onSubmit={submit}>
      <Field label="Name" value={name} onChange={setName} maxLength={80} />
      <Field label="Topic" value={topic} onChange={setTopic} />
      <Failure text={error} />
      <Submit busy={busy}>Save</Submit>
    </Form>
  );
}

function Sharing({ channel, origin, api, run }: { channel: ChannelDetails; origin: string; api: ChannelApi; run: (call: () => Promise<unknown>) => void }) {
  if (!channel.home) {
    // An admin of a receiving space takes the channel out of it.
    return (
      <button type="button" className="button" onClick={() => run(() => api.stopSharing(channel.spaceId, channel.id, channel.spaceId))}>
        Remove from this space
      </button>
    );
  }
  const link = channel.shareCode ? channelShareLink(origin, channel.shareCode) : null;
  return (
    <section aria-label="Sharing">
      <h3>Share with another space</h3>
      {link ? (
        <div className="link-row">
          <input className="link-text" readOnly value={link} aria-label="Share link" />
          <button type="button" className="button" onClick={() => void copyText(link)}>
            Copy
          </button>
          <button type="button" className="button link" onClick={() => run(() => api.revokeShare(channel.spaceId, channel.id))}>
            Revoke
          </button>
        </div>
      ) : (
        <button type="button" className="button" onClick={() => run(() => api.shareChannel(channel.spaceId, channel.id))}>
          Make a share link
        </button>
      )}
      {channel.sharedWith.map((space) => (
        <div key={space.id} className="shared-space">
          <span>{space.name}</span>
          <button type="button" className="button link" onClick={() => run(() => api.stopSharing(channel.spaceId, channel.id, space.id))}>
            Stop sharing
          </button>
        </div>
      ))}
    </section>
  );
}

export function ChannelSettings({
  channel,
  origin,
  api,
  notifications,
  onGone,
  onClose,
}: {
  channel: ChannelDetails;
  origin: string;
  api: ChannelApi;
  /** The channel's notification settings, where the core offers them. */
  notifications?: React.ReactNode;
  /** The user left the channel or deleted it. */
  onGone: () => void;
  onClose: () => void;
}) {
  const { busy, error, run } = useAction();
  const locked = channelSwitchesLocked(channel);
  const act = (call: () => Promise<unknown>) => void run(call);
  const update = (changes: ChannelChanges) => act(() => api.updateChannel(channel.spaceId, channel.id, changes));
  const end = async (call: () => Promise<unknown>) => {
    const done = await run(call);
    if (done.ok) onGone();
  };
  return (
    <Sheet title={`#${channel.title}`} onClose={onClose}>
      {channel.canEdit && <NameAndTopic channel={channel} save={(changes) => api.updateChannel(channel.spaceId, channel.id, changes)} />}
      {channel.admin && channel.home && (
        <section aria-label="Switches">
          <Switch label="Private" on={channel.private} locked={locked.private} onChange={(on) => update({ private: on })} />
          <Switch label="Everyone joins" on={channel.everyone} locked={locked.everyone} onChange={(on) => update({ auto_join: on })} />
          <Switch label="Only admins post" on={channel.announcement} onChange={(on) => update({ only_admins_post: on })} />
        </section>
      )}
      {notifications}
      {channel.admin && <Sharing channel={channel} origin={origin} api={api} run={act} />}
      <Failure text={error} />
      <div className="sheet-buttons">
        <button type="button" className="button" disabled={busy} onClick={() => void end(() => api.leaveChannel(channel.spaceId, channel.id))}>
          Leave channel
        </button>
        {channel.admin && channel.home && (
          <button type="button" className="button danger" disabled={busy || channel.deleteLocked} onClick={() => void end(() => api.deleteChannel(channel.spaceId, channel.id))}>
            Delete channel
          </button>
        )}
        <CancelButton onClose={onClose} label="Done" />
      </div>
    </Sheet>
  );
}
