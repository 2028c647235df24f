// Fills the frame's data from the core: the counts come counted from the
// `shell` slice, the avatar from the session's user. The core keeps no calls,
// reminders, spaces or assistant yet, so those stay empty.
import { useMemo, type ReactNode } from 'react';
import { useSlice } from '../core';
import { useSession } from './session';
import { EMPTY_SHELL_DATA, ShellDataContext, type ShellData } from './shell-data';

export function ShellDataProvider({ children }: { children: ReactNode }) {
  const counts = useSlice('shell');
  const { user } = useSession();
  const data = useMemo<ShellData>(
    () => ({
      ...EMPTY_SHELL_DATA,
      unreadTotal: counts?.unreadTotal ?? 0,
      me: user ? { name: user.display_name ?? '', avatarUrl: user.avatar_url ?? null } : null,
    }),
    [counts, user],
  );
  return <ShellDataContext.Provider value={data}>{children}</ShellDataContext.Provider>;
}
