// A channel's header and its settings sheet: name and topic, the switches,
// sharing with other spaces, leaving and deleting, as the core's rights for
// the channel allow.
import { useState } from 'react';
import { Link } from 'react-router';
import type { ChannelChanges, ChannelRow } from '../core';
import { Failure, Field, Form, Submit, useAction } from '../screens/sign-in/form';
import type { SpacesApi } from './api';
import { LinkRow } from './InviteSheet';
import { CancelButton, Sheet, Switch } from './Sheet';
import { ONLY_ADMINS_POST } from './texts';

type ChannelApi = Pick<SpacesApi, 'updateChannel' | 'leaveChannel' | 'deleteChannel' | 'shareChannel' | 'revokeShare' | 'stopSharing'>;

export function ChannelHeader({ channel, topic, onSettings }: { channel: Pick<ChannelRow, 'title' | 'private' | 'rights'>; topic: string; onSettings: () => void }) {
  return (
    <header className="channel-header">
      <h1>
        {channel.private ? '🔒 ' : '#'}
        {channel.title}
      </h1>
      {topic && <p className="channel-topic">{topic}</p>}
      {!channel.rights.post && <p className="channel-topic">{ONLY_ADMINS_POST}</p>}
      <button type="button" className="button link" onClick={onSettings}>
        Channel settings
      </button>
    </header>
  );
}

function NameAndTopic({ channel, topic, save }: { channel: ChannelRow; topic: string; save: (changes: ChannelChanges) => Promise<unknown> }) {
  const [name, setName] = useState(channel.title);
  const [newTopic, setTopic] = useState(topic);
  const { busy, error, run } = useAction();
  const submit = () => {
    const changes: ChannelChanges = {};
    if (name.trim() !== channel.title) changes.name = name.trim();
    if (newTopic.trim() !== topic) changes.topic = newTopic.trim();
    if (Object.keys(changes).length > 0) void run(() => save(changes));
  };
  return (
    <Form onSubmit={submit}>
      <Field label="Name" value={name} onChange={setName} maxLength={80} />
      <Field label="Topic" value={newTopic} onChange={setTopic} />
      <Failure text={error} />
      <Submit busy={busy}>Save</Submit>
    </Form>
  );
}

/** At home: the share link and the spaces that receive the channel. */
function Sharing({ channel, api, act }: { channel: ChannelRow; api: ChannelApi; act: (call: () => Promise<unknown>) => void }) {
  const { spaceId, id } = channel;
  return (
    <section aria-label="Sharing">
      <h3>Share with another space</h3>
      {channel.shareLink ? (
        <LinkRow link={channel.shareLink} label="Share link" onRevoke={() => act(() => api.revokeShare(spaceId, id))} />
      ) : (
        <button type="button" className="button" onClick={() => act(() => api.shareChannel(spaceId, id))}>
          Make a share link
        </button>
      )}
      {channel.sharedWith.map((space) => (
        <div key={space.id} className="shared-space">
          <span>{space.name}</span>
          <button type="button" className="button link" onClick={() => act(() => api.stopSharing(spaceId, id, space.id))}>
            Stop sharing
          </button>
        </div>
      ))}
    </section>
  );
}

export function ChannelSettings({
  channel,
  shownIn,
  topic,
  api,
  onGone,
  onClose,
}: {
  channel: ChannelRow;
  /** The space whose list shows the channel. */
  shownIn: string;
  topic: string;
  api: ChannelApi;
  /** The user left the channel, deleted it, or took it out of this space. */
  onGone: () => void;
  onClose: () => void;
}) {
  const { busy, error, run } = useAction();
  const { rights } = channel;
  const act = (call: () => Promise<unknown>) => void run(call);
  const update = (changes: ChannelChanges) => act(() => api.updateChannel(channel.spaceId, channel.id, changes));
  const end = async (call: () => Promise<unknown>) => {
    const done = await run(call);
    if (done.ok) onGone();
  };
  return (
    <Sheet title={`#${channel.title}`} onClose={onClose}>
      {rights.edit && <NameAndTopic channel={channel} topic={topic} save={(changes) => api.updateChannel(channel.spaceId, channel.id, changes)} />}
      {rights.changeSwitches && (
        <section aria-label="Switches">
          <Switch label="Private" on={channel.private} locked={!rights.privateSwitchEnabled} onChange={(on) => update({ private: on })} />
          <Switch label="Everyone joins" on={channel.autoJoin} locked={!rights.everyoneSwitchEnabled} onChange={(on) => update({ autoJoin: on })} />
          <Switch label="Only admins post" on={channel.onlyAdminsPost} onChange={(on) => update({ onlyAdminsPost: on })} />
        </section>
      )}
      <Link to={`/chats/${encodeURIComponent(channel.id)}/notifications`}>Notifications of this channel</Link>
      {rights.share && <Sharing channel={channel} api={api} act={act} />}
      <Failure text={error} />
      <div className="sheet-buttons">
        <button type="button" className="button" disabled={busy} onClick={() => void end(() => api.leaveChannel(shownIn, channel.id))}>
          Leave channel
        </button>
        {rights.stopReceiving && (
          <button type="button" className="button" disabled={busy} onClick={() => void end(() => api.stopSharing(shownIn, channel.id, shownIn))}>
            Remove from this space
          </button>
        )}
        {rights.remove && (
          <button type="button" className="button danger" disabled={busy || !rights.removeEnabled} onClick={() => void end(() => api.deleteChannel(channel.spaceId, channel.id))}>
            Delete channel
          </button>
        )}
        <CancelButton onClose={onClose} label="Done" />
      </div>
    </Sheet>
  );
}
