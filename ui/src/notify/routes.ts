// Which chat an address shows.

const spacePages = new Set(['join', 'share']);
const channelPages = new Set(['members', 'manage']);

const decoded = (part: string) => {
  try {
    return decodeURIComponent(part) || null;
  } catch {
    return null;
  }
};

/** The chat shown at `pathname`: /chats/<id>, or a channel at /spaces/<space>/<channel>. */
export function chatShownAt(pathname: string): string | null {
  const parts = pathname.split('/').slice(1);
  if (parts.at(-1) === '') parts.pop();
  if (parts.length === 2 && parts[0] === 'chats') return decoded(parts[1]!);
  if (parts.length === 3 && parts[0] === 'spaces' && !spacePages.has(parts[1]!) && !channelPages.has(parts[2]!)) return decoded(parts[2]!);
  return null;
}

export const showsChatList = (pathname: string) => pathname === '/chats' || pathname === '/chats/';
