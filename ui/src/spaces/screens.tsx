// The spaces screens as routes place them: each reads the user's spaces from
// the core and binds the core's operations.
import './spaces.css';
import { useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router';
import { host, uploadSpool } from '../bridge';
import { ChatScreen } from '../chats';
import { useSession } from '../shell/session';
import { NoChannels } from '../shell/placeholders';
import { AcceptShare } from './AcceptShare';
import { spacesApi as api } from './api';
import { BrowseChannels } from './BrowseChannels';
import { ChannelList } from './ChannelList';
import { ChannelHeader, ChannelSettings } from './ChannelSettings';
import { CreateChannelSheet } from './CreateChannelSheet';
import { InviteSheet } from './InviteSheet';
import { JoinSpace } from './JoinSpace';
import { ManageSpace } from './ManageSpace';
import { AddGuests, Members } from './Members';
import { SpacesOverview } from './SpacesOverview';
import { removeSpacePicture, setSpacePicture } from './space-photo';
import { SpaceWorkflows } from '../workflows';
import { foldedSections, rememberChannel, toggleFolded, useSpace, useSpacesState } from './state';

const spacePath = (spaceId: string) => `/spaces/${encodeURIComponent(spaceId)}`;
const channelPath = (spaceId: string, chatId: string) => `${spacePath(spaceId)}/${encodeURIComponent(chatId)}`;
const Waiting = () => <div className="screen-waiting" aria-busy="true" />;

export function SpacesScreen() {
  const state = useSpacesState();
  const navigate = useNavigate();
  if (!state) return <Waiting />;
  return <SpacesOverview spaces={state.spaces} api={api} onOpen={(spaceId) => navigate(spacePath(spaceId))} />;
}

export function JoinSpaceScreen({ code }: { code: string }) {
  const navigate = useNavigate();
  return (
    <div className="space-card-page">
      <JoinSpace invite={code} api={api} onJoined={(spaceId) => navigate(spacePath(spaceId), { replace: true })} />
    </div>
  );
}

export function ShareScreen({ code }: { code: string }) {
  const navigate = useNavigate();
  return (
    <div className="space-card-page">
      <AcceptShare code={code} api={api} onAdded={(spaceId, chatId) => navigate(channelPath(spaceId, chatId), { replace: true })} />
    </div>
  );
}

type OpenSheet = 'channel' | 'browse' | 'invite' | null;

/** The list pane of a space: its channels, and the sheets its actions open. */
export function SpaceChannelsScreen({ spaceId, selectedId = null }: { spaceId: string; selectedId?: string | null }) {
  const state = useSpacesState();
  const space = state?.spaces.find((entry) => entry.id === spaceId);
  const navigate = useNavigate();
  const [sheet, setSheet] = useState<OpenSheet>(null);
  if (!state) return <Waiting />;
  if (!space) return <NoChannels />;
  const open = (chatId: string) => {
    setSheet(null);
    navigate(channelPath(spaceId, chatId));
  };
  return (
    <>
      <ChannelList
        space={space}
        channels={space.channels}
        selectedId={selectedId}
        folded={foldedSections(state, spaceId)}
        onToggleSection={(section) => void toggleFolded(state, spaceId, section)}
        onOpen={open}
        onCreateChannel={() => setSheet('channel')}
        onBrowse={() => setSheet('browse')}
        onInvite={() => setSheet('invite')}
        onMarkRead={() => void api.markSpaceRead(spaceId)}
      />
      {sheet === 'channel' && (
        <CreateChannelSheet
          admin={space.rights.createSpecialChannels}
          create={(form) => api.createChannel(spaceId, form)}
          preview={api.channelNamePreview}
          onCreated={open}
          onClose={() => setSheet(null)}
        />
      )}
      {sheet === 'browse' && <BrowseChannels spaceId={spaceId} all={space.rights.manage} api={api} onOpen={open} onClose={() => setSheet(null)} />}
      {sheet === 'invite' && <InviteSheet spaceId={spaceId} channels={space.channels.filter((channel) => channel.spaceId === spaceId)} api={api} onClose={() => setSheet(null)} />}
    </>
  );
}

/** A channel's topic, which the channel list of the core's service carries. */
function useTopic(spaceId: string, chatId: string, shown: boolean): string {
  const [topic, setTopic] = useState('');
  useEffect(() => {
    let live = true;
    setTopic('');
    if (!shown) return;
    api.channels(spaceId, false).then(
      (entries) => live && setTopic(entries.find((entry) => entry.id === chatId)?.topic ?? ''),
      () => {},
    );
    return () => void (live = false);
  }, [spaceId, chatId, shown]);
  return topic;
}

/** A channel: its header with the settings sheet, above the conversation. Showing it makes it the
 * space's last channel. */
export function ChannelScreen({ spaceId, chatId }: { spaceId: string; chatId: string }) {
  const space = useSpace(spaceId);
  const navigate = useNavigate();
  const [settings, setSettings] = useState(false);
  const channel = space?.channels.find((entry) => entry.id === chatId);
  const listed = channel !== undefined;
  const topic = useTopic(spaceId, chatId, listed && !settings);
  useEffect(() => {
    if (listed) void rememberChannel(spaceId, chatId);
  }, [spaceId, chatId, listed]);
  return (
    <div className="channel-screen">
      {channel && <ChannelHeader channel={channel} topic={topic} onSettings={() => setSettings(true)} />}
      <ChatScreen chatId={chatId} />
      {channel && settings && (
        <ChannelSettings
          channel={channel}
          shownIn={spaceId}
          topic={topic}
          api={api}
          onGone={() => navigate(spacePath(spaceId), { replace: true })}
          onClose={() => setSettings(false)}
        />
      )}
    </div>
  );
}

export function MembersScreen({ spaceId }: { spaceId: string }) {
  const space = useSpace(spaceId);
  if (space === undefined) return <Waiting />;
  if (space === null) return <NoChannels />;
  return (
    <div className="members-page">
      <Members spaceId={spaceId} api={api} />
      {space.rights.manage && <AddGuests spaceId={spaceId} channels={space.channels.filter((channel) => channel.spaceId === spaceId)} api={api} />}
    </div>
  );
}

export function ManageScreen({ spaceId }: { spaceId: string }) {
  const space = useSpace(spaceId);
  const navigate = useNavigate();
  const me = useSession().user?.id ?? '';
  const manageApi = useMemo(() => {
    const spool = uploadSpool(host, me);
    return {
      ...api,
      setSpacePhoto: (id: string, file: File) => setSpacePicture(spool, id, file),
      removeSpacePhoto: (id: string) => removeSpacePicture(id),
    };
  }, [me]);
  if (space === undefined) return <Waiting />;
  if (space === null) return <NoChannels />;
  // Workflows post in the space's own channels.
  const channels = space.channels.filter((channel) => channel.spaceId === space.id).map((channel) => ({ id: channel.id, name: channel.title }));
  return (
    <ManageSpace
      space={space}
      api={manageApi}
      workflows={<SpaceWorkflows spaceId={spaceId} channels={channels} />}
      onLeft={() => navigate('/spaces', { replace: true })}
    />
  );
}
