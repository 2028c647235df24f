// The shell's keys on the whole page: Control+K for search, Control+1…9 for
// the spaces in the wide layout.
import { useEffect } from 'react';
import { useNavigate } from 'react-router';
import { useLayout } from './layout';
import { useShellData } from './shell-data';
import { isApplePlatform, isSearchKey, spaceShortcut } from './shortcuts';

export function ShortcutKeys() {
  const navigate = useNavigate();
  const wide = useLayout() === 'wide';
  const { spaces } = useShellData();
  useEffect(() => {
    const apple = isApplePlatform();
    // Bubbling phase on the window: a field or screen with its own use of the key goes first.
    const onKey = (event: KeyboardEvent) => {
      if (isSearchKey(event)) {
        event.preventDefault();
        navigate('/search');
        return;
      }
      const position = wide && !event.defaultPrevented ? spaceShortcut(event, apple) : null;
      const space = position === null ? undefined : spaces[position];
      if (!space) return;
      event.preventDefault();
      navigate(`/spaces/${encodeURIComponent(space.id)}`);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [navigate, wide, spaces]);
  return null;
}
