// Fills the frame's data from the core: the counts come counted from the
// `shell` slice, the spaces (in the user's order, with their unread state and
// the channel each opens on) from the `spaces` slice, the avatar from the
// session's user. The core keeps no calls, reminders or assistant yet, so
// those stay empty.
import { useMemo, type ReactNode } from 'react';
import { useSlice, type SpacesState } from '../core';
import { useSession } from './session';
import { EMPTY_SHELL_DATA, ShellDataContext, type ShellData, type SpaceTile } from './shell-data';

const tilesOf = (state: SpacesState | undefined): SpaceTile[] =>
  (state?.spaces ?? []).map((space) => ({
    id: space.id,
    name: space.name,
    avatarUrl: space.avatarUrl,
    mentions: space.mentions,
    unread: space.unread,
    channels: space.channels.map((channel) => ({ id: channel.id, title: channel.title })),
    lastChannel: space.openChatId,
  }));

export function ShellDataProvider({ children }: { children: ReactNode }) {
  const counts = useSlice('shell');
  const spaces = useSlice('spaces');
  const { user } = useSession();
  const data = useMemo<ShellData>(
    () => ({
      ...EMPTY_SHELL_DATA,
      unreadTotal: counts?.unreadTotal ?? 0,
      spaces: tilesOf(spaces),
      me: user ? { name: user.display_name ?? '', avatarUrl: user.avatar_url ?? null } : null,
    }),
    [counts, spaces, user],
  );
  return <ShellDataContext.Provider value={data}>{children}</ShellDataContext.Provider>;
}
