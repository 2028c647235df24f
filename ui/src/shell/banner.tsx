// The in-app banner: one at a time, a newer one replaces the shown one, and it
// goes by itself after 4000 ms, when clicked or dismissed, or once the page shows its chat.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import { chatShownAt } from '../notify/routes';
import { AppLink } from './links';

export interface Banner {
  id: string;
  chatId: string;
  title: string;
  body: string;
  address: string;
}

export const BANNER_MS = 4000;

const ShowBanner = createContext<(banner: Banner) => void>(() => {});

export const useShowBanner = () => useContext(ShowBanner);

export function BannerProvider({ children }: { children: ReactNode }) {
  // The counter makes a banner raised again with the same id restart its time.
  const [shown, setShown] = useState<{ banner: Banner; serial: number } | null>(null);
  const show = useCallback((banner: Banner) => setShown((old) => ({ banner, serial: (old?.serial ?? 0) + 1 })), []);
  const hide = useCallback(() => setShown(null), []);

  const { pathname } = useLocation();
  useEffect(() => {
    if (shown && chatShownAt(pathname) === shown.banner.chatId) hide();
  }, [pathname, shown, hide]);

  useEffect(() => {
    if (!shown) return;
    const timer = setTimeout(hide, BANNER_MS);
    return () => clearTimeout(timer);
  }, [shown, hide]);

  const value = useMemo(() => show, [show]);
  return (
    <ShowBanner.Provider value={value}>
      {children}
      {shown && (
        <div className="banner" role="status" key={shown.serial}>
          <AppLink to={shown.banner.address} className="banner-link" onClick={hide}>
            <strong>{shown.banner.title}</strong>
            <span>{shown.banner.body}</span>
          </AppLink>
          <button type="button" className="banner-dismiss" onClick={hide}>
            Dismiss
          </button>
        </div>
      )}
    </ShowBanner.Provider>
  );
}
