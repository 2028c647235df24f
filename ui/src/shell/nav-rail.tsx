// The wide layout's navigation rail and the narrow layout's tab bar.
import { useRef, type KeyboardEvent } from 'react';
import { Link, useLocation } from 'react-router';
import { initials } from '../chats/row_text';
import { activeSection, RAIL_ITEMS, spaceCountLabel, TAB_ITEMS, type NavId, type NavItem } from './navigation';
import { useShellData, type ShellData } from './shell-data';
import { tileAfterKey } from './shortcuts';

function Count({ value, missed }: { value: number; missed?: boolean }) {
  if (value <= 0) return null;
  return <span className={missed ? 'count missed' : 'count'}>{value}</span>;
}

function countOf(id: NavId, data: ShellData) {
  if (id === 'chats') return <Count value={data.unreadTotal} />;
  if (id === 'calls') return <Count value={data.missedCalls} missed />;
  if (id === 'later') return <Count value={data.dueReminders} />;
  if (id === 'spaces') return <Count value={data.spaces.reduce((sum, space) => sum + space.mentions, 0)} />;
  return null;
}

function Avatar({ me }: { me: ShellData['me'] }) {
  if (me?.avatarUrl) return <img className="avatar" src={me.avatarUrl} alt="" />;
  return <span className="avatar">{me?.name.trim().charAt(0).toUpperCase() ?? ''}</span>;
}

function SpaceTiles({ data, section }: { data: ShellData; section: string }) {
  const tiles = useRef<Array<HTMLAnchorElement | null>>([]);
  const { pathname } = useLocation();
  const onKeyDown = (event: KeyboardEvent) => {
    const current = tiles.current.findIndex((tile) => tile === document.activeElement);
    if (current < 0) return;
    const next = tileAfterKey(event, current, data.spaces.length);
    if (next === null) return;
    event.preventDefault();
    tiles.current[next]?.focus();
  };
  if (data.spaces.length === 0) return null;
  return (
    <div className="rail-spaces" role="group" aria-label="Spaces" onKeyDown={onKeyDown}>
      {data.spaces.map((space, i) => {
        const count = spaceCountLabel(space.mentions, space.unread);
        const active = section === 'spaces' && pathname.split('/')[2] === space.id;
        return (
          <Link
            key={space.id}
            ref={(tile) => void (tiles.current[i] = tile)}
            to={`/spaces/${space.id}`}
            className={active ? 'rail-tile active' : 'rail-tile'}
            aria-label={count ? `${space.name}, ${count}` : space.name}
            aria-current={active ? 'page' : undefined}
          >
            {space.avatarUrl ? <img className="tile-mark" src={space.avatarUrl} alt="" /> : <span className="tile-mark">{initials(space.name)}</span>}
            {space.mentions > 0 ? (
              <span className="count" aria-hidden="true">
                {space.mentions}
              </span>
            ) : (
              count && <span className="dot" aria-hidden="true" />
            )}
          </Link>
        );
      })}
    </div>
  );
}

/** One rail item or tab: the avatar stands for "Settings", every other item shows its label. */
function NavEntry({ item, section, data, kind }: { item: NavItem; section: string; data: ShellData; kind: 'rail-item' | 'tab' }) {
  const active = section === item.id;
  const you = item.id === 'you';
  return (
    <Link
      to={item.to}
      className={`${kind}${you && kind === 'rail-item' ? ' rail-you' : ''}${active ? ' active' : ''}`}
      aria-current={active ? 'page' : undefined}
      aria-label={you ? item.label : undefined}
    >
      {you ? <Avatar me={data.me} /> : <span className={kind === 'tab' ? 'tab-label' : 'rail-label'}>{item.label}</span>}
      {countOf(item.id, data)}
    </Link>
  );
}

const SETTINGS = TAB_ITEMS.find((item) => item.id === 'you')!;

export function NavRail({ short, assistantOpen, toggleAssistant }: { short: boolean; assistantOpen: boolean; toggleAssistant: () => void }) {
  const data = useShellData();
  const { pathname, search } = useLocation();
  const section = activeSection(pathname, search);
  return (
    <nav className={short ? 'rail short' : 'rail'} aria-label="Navigation">
      {RAIL_ITEMS.map((item) => (
        <NavEntry key={item.id} item={item} section={section} data={data} kind="rail-item" />
      ))}
      {data.assistant.available && (
        <button
          type="button"
          className={assistantOpen ? 'rail-item active' : 'rail-item'}
          aria-pressed={assistantOpen}
          data-to="/ostrune"
          onClick={toggleAssistant}
        >
          <span className="rail-label">Ostrune</span>
          {data.assistant.writing && <span className="pulse" role="status" aria-label="Ostrune is writing" />}
        </button>
      )}
      <SpaceTiles data={data} section={section} />
      <NavEntry item={SETTINGS} section={section} data={data} kind="rail-item" />
    </nav>
  );
}

export function TabBar() {
  const data = useShellData();
  const { pathname, search } = useLocation();
  const section = activeSection(pathname, search);
  return (
    <nav className="tab-bar" aria-label="Navigation">
      {TAB_ITEMS.map((item) => (
        <NavEntry key={item.id} item={item} section={section} data={data} kind="tab" />
      ))}
    </nav>
  );
}
