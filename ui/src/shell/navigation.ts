// The navigation rail's and the tab bar's items, which one is active, and the
// texts of their counts.

export type NavId = 'chats' | 'calls' | 'contacts' | 'search' | 'later' | 'favourites' | 'archived' | 'spaces' | 'you';

export interface NavItem {
  id: NavId;
  label: string;
  to: string;
}

export const RAIL_ITEMS: readonly NavItem[] = [
  { id: 'chats', label: 'Chats', to: '/chats' },
  { id: 'calls', label: 'Calls', to: '/calls' },
  { id: 'contacts', label: 'Contacts', to: '/contacts' },
  { id: 'search', label: 'Search', to: '/search' },
  { id: 'later', label: 'Later', to: '/later' },
  { id: 'favourites', label: 'Starred messages', to: '/chats?filter=favourites' },
  { id: 'archived', label: 'Archived chats', to: '/chats?filter=archived' },
];

export const TAB_ITEMS: readonly NavItem[] = [
  { id: 'chats', label: 'Chats', to: '/chats' },
  { id: 'calls', label: 'Calls', to: '/calls' },
  { id: 'spaces', label: 'Spaces', to: '/spaces' },
  { id: 'contacts', label: 'Contacts', to: '/contacts' },
  { id: 'you', label: 'Settings', to: '/you' },
];

const TAB_PAGES = new Set(TAB_ITEMS.map((item) => item.to));

/** The narrow layout shows its tab bar on the top pages only. */
export const showsTabBar = (pathname: string) => TAB_PAGES.has(pathname);

/** The active item is the path's first segment ("chats" for "/"); the chats' filter picks its own item. */
export function activeSection(pathname: string, search: string): string {
  const first = pathname.split('/')[1] || 'chats';
  if (first !== 'chats' || pathname.split('/').length > 2) return first;
  const filter = new URLSearchParams(search).get('filter');
  if (filter === 'favourites' || filter === 'archived') return filter;
  return first;
}

/** A space tile's count: its mentions, else whether anything is unread, else nothing. */
export function spaceCountLabel(mentions: number, unread: boolean): string | null {
  if (mentions === 1) return '1 mention';
  if (mentions > 1) return `${mentions} mentions`;
  return unread ? 'unread messages' : null;
}
