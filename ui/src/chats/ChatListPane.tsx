import './chats.css';
import type { ChatRow } from '../messages/types';
import { initials, rowTime } from './row_text';

export interface ChatListPaneProps {
  rows: ChatRow[];
  selectedId: string | null;
  onOpen: (chatId: string) => void;
  now?: Date;
}

function Avatar({ row }: { row: ChatRow }) {
  return row.avatarUrl ? (
    <img className="avatar" src={row.avatarUrl} alt="" />
  ) : (
    <span className="avatar avatar-initials" aria-hidden="true">
      {initials(row.title)}
    </span>
  );
}

/** The list of chats in the order the core gives: avatar, title, last line, time and unread count. */
export function ChatListPane({ rows, selectedId, onOpen, now }: ChatListPaneProps) {
  const today = now ?? new Date();
  return (
    <nav className="chat-list" aria-label="Chats">
      <ul>
        {rows.map((row) => (
          <li key={row.id}>
            <button
              type="button"
              className={`chat-row${row.id === selectedId ? ' selected' : ''}${row.unread > 0 ? ' unread' : ''}`}
              aria-current={row.id === selectedId ? 'page' : undefined}
              onClick={() => onOpen(row.id)}
            >
              <Avatar row={row} />
              <span className="chat-row-main">
                <span className="chat-row-title">{row.title}</span>
                <span className="chat-row-preview">{row.preview}</span>
              </span>
              <span className="chat-row-side">
                <time dateTime={row.lastMessageAt ?? undefined}>{rowTime(row.lastMessageAt, today)}</time>
                {row.pinned && <span className="chat-row-pinned" aria-label="Pinned">📌</span>}
                {row.unread > 0 && (
                  <span className={`unread-count${row.muted ? ' muted' : ''}`} aria-label={`${row.unread} unread`}>
                    {row.mentioned ? '@' : ''}
                    {row.unread}
                  </span>
                )}
              </span>
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );
}
