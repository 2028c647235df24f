// A space's channel list: the space's name and what the user may do there,
// then its channels in folding sections, each with its sharing line.
import { Link } from 'react-router';
import { initials } from '../chats/row_text';

export interface ChannelItem {
  id: string;
  title: string;
  unread: number;
  mentioned: boolean;
  muted: boolean;
  private: boolean;
  starred: boolean;
  /** "Shared from …" / "Shared with …", or null. */
  sharingLine: string | null;
}

export interface ChannelListSpace {
  id: string;
  name: string;
  avatarUrl: string | null;
  /** The user may open the manage page and invite people. */
  admin: boolean;
  /** The user may browse and create channels (not a guest). */
  browse: boolean;
}

export interface ChannelListProps {
  space: ChannelListSpace;
  /** In the order shown. */
  channels: readonly ChannelItem[];
  selectedId: string | null;
  folded: ReadonlySet<string>;
  onToggleSection: (section: string) => void;
  onOpen: (channelId: string) => void;
  onCreateChannel: () => void;
  onBrowse: () => void;
  onInvite: () => void;
}

export const STARRED_SECTION = 'Starred';
export const CHANNELS_SECTION = 'Channels';

/** Starred channels first in a section of their own; empty sections are not shown. */
export function channelSections(channels: readonly ChannelItem[]): Array<{ name: string; channels: ChannelItem[] }> {
  const sections = [
    { name: STARRED_SECTION, channels: channels.filter((channel) => channel.starred) },
    { name: CHANNELS_SECTION, channels: channels.filter((channel) => !channel.starred) },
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

function ChannelRow({ channel, selected, onOpen }: { channel: ChannelItem; selected: boolean; onOpen: () => void }) {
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

export function ChannelList({ space, channels, selectedId, folded, onToggleSection, onOpen, onCreateChannel, onBrowse, onInvite }: ChannelListProps) {
  const base = `/spaces/${encodeURIComponent(space.id)}`;
  return (
    <nav className="channel-list" aria-label={`Channels of ${space.name}`}>
      <header className="space-head">
        <SpaceMark name={space.name} avatarUrl={space.avatarUrl} />
        <h2>{space.name}</h2>
      </header>
      <div className="space-actions">
        {space.browse && (
          <button type="button" className="button link" onClick={onCreateChannel}>
            New channel
          </button>
        )}
        {space.browse && (
          <button type="button" className="button link" onClick={onBrowse}>
            Browse channels
          </button>
        )}
        {space.admin && (
          <button type="button" className="button link" onClick={onInvite}>
            Invite people
          </button>
        )}
        <Link className="button link" to={`${base}/members`}>
          Members
        </Link>
        <Link className="button link" to={`${base}/manage`}>
          Space settings
        </Link>
      </div>
      {channelSections(channels).map((section) => {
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
                  <ChannelRow key={channel.id} channel={channel} selected={channel.id === selectedId} onOpen={() => onOpen(channel.id)} />
                ))}
              </ul>
            )}
          </section>
        );
      })}
    </nav>
  );
}
