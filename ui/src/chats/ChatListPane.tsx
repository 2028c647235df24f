import './chats.css';
import { useVirtualizer } from '@tanstack/react-virtual';
import { useRef } from 'react';
import type { ChatRow } from '../core/surface.gen';
import { initials, rowTime } from './row_text';

export interface ChatListPaneProps {
  rows: ChatRow[];
  selectedId: string | null;
  onOpen: (chatId: string) => void;
  now?: Date;
}

// A row: 40 px avatar and 8 px padding above and below.
const ROW_ESTIMATE = 56;

function Avatar({ row }: { row: ChatRow }) {
  return row.avatarUrl ? (
    <img className="avatar" src={row.avatarUrl} alt="" />
  ) : (
    <span className="avatar avatar-initials" aria-hidden="true">
      {initials(row.title)}
    </span>
  );
}

/**
 * The list of chats in the order the core gives: avatar, title, last line,
 * time and unread count. Windowed like the message list: an account can have
 * thousands of chats, and only the rows near the viewport are mounted.
 */
export function ChatListPane({ rows, selectedId, onOpen, now }: ChatListPaneProps) {
  const today = now ?? new Date();
  const scroller = useRef<HTMLElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_ESTIMATE,
    getItemKey: (index) => rows[index].id,
    overscan: 8,
  });
  return (
    <nav ref={scroller} className="chat-list" aria-label="Chats">
      <ul style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const row = rows[item.index];
          return (
            <li
              key={item.key}
              data-index={item.index}
              ref={virtualizer.measureElement}
              aria-setsize={rows.length}
              aria-posinset={item.index + 1}
              style={{ transform: `translateY(${item.start}px)` }}
            >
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
          );
        })}
      </ul>
    </nav>
  );
}
