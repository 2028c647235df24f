// A space's channel list: the space's name and what the user may do there,
// then its channels in folding sections, each with its sharing line.
import { Link } from 'react-router';
import { initials } from '../chats/row_text';
import type { ChannelRow, SpaceRow } from '../core';

export interface ChannelListProps {
  space: Pick<SpaceRow, 'id' | 'name' | 'avatarUrl' | 'rights' | 'unread'>;
  /** In the order the core gives (by title). */
  channels: readonly ChannelRow[];
  selectedId: string | null;
  folded: ReadonlySet<string>;
  onToggleSection: (section: string) => void;
  onOpen: (channelId: string) => void;
  onCreateChannel: () => void;
  onBrowse: () => void;
  onInvite: () => void;
  onMarkRead: () => void;
}

export const OWN_SECTION = 'Channels';
export const SHARED_SECTION = 'Shared with this space';

/** The space's own channels, then those other spaces share into it; empty sections are left out. */
export function channelSections(spaceId: string, channels: readonly ChannelRow[]): Array<{ name: string; channels: ChannelRow[] }> {
  const sections = [
    { name: OWN_SECTION, channels: channels.filter((channel) => channel.spaceId === spaceId) },
    { name: SHARED_SECTION, channels: channels.filter((channel) => channel.spaceId !== spaceId) },
  ];
  return sections.filter((section) => section.channels.length > 0);
}

export function SpaceMark({ name, avatarUrl, className = 'space-mark' }: { name: string; avatarUrl: string | null; className?: string }) {
  return avatarUrl ? (
    <img className={className} src={avatarUrl} alt="" />
  ) : (
    <span className={className} aria-hidden="true">
      {initials(name)}
    </span>
  );
}

function ChannelItem({ channel, selected, onOpen }: { channel: ChannelRow; selected: boolean; onOpen: () => void }) {
  const unread = channel.unread > 0 && !channel.muted;
  return (
    <li>
      <button
        type="button"
        className={`channel-row${selected ? ' selected' : ''}${unread ? ' unread' : ''}`}
        aria-current={selected ? 'page' : undefined}
        onClick={onOpen}
      >
        <span className="channel-sign" aria-label={channel.private ? 'Private' : undefined}>
          {channel.private ? '🔒' : '#'}
        </span>
        <span className="channel-row-main">
          <span className="channel-row-title">{channel.title}</span>
          {channel.sharingLine && <span className="channel-row-line">{channel.sharingLine}</span>}
        </span>
        {channel.unread > 0 && (
          <span className={`unread-count${channel.muted ? ' muted' : ''}`} aria-label={`${channel.unread} unread`}>
            {channel.mentioned ? '@' : ''}
            {channel.unread}
          </span>
        )}
      </button>
    </li>
  );
}

export function ChannelList({ space, channels, selectedId, folded, onToggleSection, onOpen, onCreateChannel, onBrowse, onInvite, onMarkRead }: ChannelListProps) {
  const base = `/spaces/${encodeURIComponent(space.id)}`;
  const { rights } = space;
  return (
    <nav className="channel-list" aria-label={`Channels of ${space.name}`}>
      <header className="space-head">
        <SpaceMark name={space.name} avatarUrl={space.avatarUrl} />
        <h2>{space.name}</h2>
      </header>
      <div className="space-actions">
        {rights.createChannel && (
          <button type="button" className="button link" onClick={onCreateChannel}>
            New channel
          </button>
        )}
        {rights.browseChannels && (
          <button type="button" className="button link" onClick={onBrowse}>
            Browse channels
          </button>
        )}
        {rights.manage && (
          <button type="button" className="button link" onClick={onInvite}>
            Invite people
          </button>
        )}
        {space.unread && (
          <button type="button" className="button link" onClick={onMarkRead}>
            Mark all read
          </button>
        )}
        <Link className="button link" to={`${base}/members`}>
          Members
        </Link>
        <Link className="button link" to={`${base}/manage`}>
          Space settings
        </Link>
      </div>
      {channelSections(space.id, channels).map((section) => {
        const open = !folded.has(section.name);
        return (
          <section key={section.name} className="channel-section">
            <h3>
              <button type="button" className="section-toggle" aria-expanded={open} onClick={() => onToggleSection(section.name)}>
                {section.name}
              </button>
            </h3>
            {open && (
              <ul>
                {section.channels.map((channel) => (
                  <ChannelItem key={channel.id} channel={channel} selected={channel.id === selectedId} onOpen={() => onOpen(channel.id)} />
                ))}
              </ul>
            )}
          </section>
        );
      })}
    </nav>
  );
}
