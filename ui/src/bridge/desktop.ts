// What the page asks of the desktop itself rather than of the host's commands:
// links it was started with or sent later, opening addresses outside, and the
// window's theme and colour.
import type { Events } from './events';
import type { Bridge } from './transport';

export type Theme = 'light' | 'dark';
export type ThemePreference = Theme | 'system';

/** The host's event carrying links that arrived while running, as a JSON array of URLs. */
export const DEEP_LINK_EVENT = 'deep-link://new-url';

export interface Desktop {
  /** The links the program was started with; none gives an empty list. */
  launchUrls(): Promise<string[]>;
  /** Calls `handler` with each link that arrives from now on, one call per link, in order. */
  onDeepLink(handler: (url: string) => void): () => void;
  /** Hands the address to the user's default program; rejects with the host's text. */
  openUrl(url: string): Promise<void>;
  /** Matches the window to the page: its theme (the desktop's own when the user chose "system")
   * and its background colour. A cosmetic step, so it never rejects. */
  applyTheme(theme: Theme, preference: ThemePreference, colour: string): Promise<void>;
}

/** The URLs in a link payload, or null when it is not an array of strings. */
function urlsOf(payload: unknown): string[] | null {
  return Array.isArray(payload) && payload.every((url) => typeof url === 'string') ? payload : null;
}

export function createDesktop(bridge: Pick<Bridge, 'invoke'>, events: Events): Desktop {
  return {
    async launchUrls() {
      return urlsOf(await bridge.invoke('__deep_link_current')) ?? [];
    },

    onDeepLink(handler) {
      return events.listen(DEEP_LINK_EVENT, (payload) => {
        for (const url of urlsOf(payload) ?? []) handler(url);
      });
    },

    async openUrl(url) {
      await bridge.invoke('__open_url', { url });
    },

    async applyTheme(theme, preference, colour) {
      // Independent settings: one failing is no reason to skip the other.
      await Promise.allSettled([
        bridge.invoke('__window_set_theme', { theme: preference === 'system' ? null : theme }),
        bridge.invoke('__window_set_background', { colour }),
      ]);
    },
  };
}
