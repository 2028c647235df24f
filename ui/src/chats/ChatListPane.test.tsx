// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { expect, it, vi } from 'vitest';
import type { ChatRow } from '../core/surface.gen';
import { ChatListPane } from './ChatListPane';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// jsdom has no layout: give every element a window-sized box.
Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 600 });
Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 300 });
Object.defineProperty(HTMLElement.prototype, 'offsetHeight', { configurable: true, get: () => 56 });
Element.prototype.getBoundingClientRect = () => new DOMRect(0, 0, 300, 56);

// In the core's order: chat count-1 first. Chat i's last message is i minutes
// after midnight, so a page that sorted again by time would change nothing but
// the first chat, which is the oldest.
const manyChats = (count: number): ChatRow[] =>
  Array.from({ length: count }, (_, n) => count - 1 - n).map((i) => ({
    id: `chat-${i}`,
    kind: 'group',
    title: `Chat ${i}`,
    avatarUrl: null,
    preview: 'Hello',
    lastMessageAt: new Date(Date.UTC(2025, 2, 1, 0, i === count - 1 ? 0 : (i % 1439) + 1)).toISOString(),
    unread: 0,
    mentioned: false,
    pinned: false,
    muted: false,
  }));

it('mounts only a window of a thousand chats, in order, and opens the one clicked', async () => {
  const container = document.body.appendChild(document.createElement('div'));
  const root = createRoot(container);
  const onOpen = vi.fn();
  await act(async () => {
    root.render(<ChatListPane rows={manyChats(1000)} selectedId="chat-998" onOpen={onOpen} now={new Date(2025, 2, 1)} />);
  });
  const rows = [...container.querySelectorAll<HTMLButtonElement>('.chat-row')];
  expect(rows.length).toBeGreaterThan(0);
  expect(rows.length).toBeLessThan(50);
  // As given, even where the times would sort otherwise.
  expect(rows.slice(0, 3).map((r) => r.querySelector('.chat-row-title')?.textContent)).toEqual(['Chat 999', 'Chat 998', 'Chat 997']);
  expect(rows[1].getAttribute('aria-current')).toBe('page');
  expect(container.querySelector('li')?.getAttribute('aria-setsize')).toBe('1000');
  act(() => rows[2].click());
  expect(onOpen).toHaveBeenCalledWith('chat-997');
  act(() => root.unmount());
});
