// Fills the frame's data from the core's slices. The signed-in user's name
// and picture come from the session; the other areas add theirs as they land.
import { useMemo, type ReactNode } from 'react';
import { EMPTY_SHELL_DATA, ShellDataContext } from './shell-data';
import { useSession } from './session';

export function ShellDataProvider({ children }: { children: ReactNode }) {
  const user = useSession().user;
  const name = user?.display_name ?? null;
  const avatarUrl = user?.avatar_url ?? null;
  const signedIn = user !== null;
  const data = useMemo(
    () => ({ ...EMPTY_SHELL_DATA, me: signedIn ? { name: name ?? '', avatarUrl } : null }),
    [signedIn, name, avatarUrl],
  );
  return <ShellDataContext.Provider value={data}>{children}</ShellDataContext.Provider>;
}
