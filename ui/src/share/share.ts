// Sharing a link or a text out of the program. The host's `share` opens a
// system share sheet where the desktop has one; elsewhere (Linux) the page
// shares with the web's own share function or copies to the clipboard.
import type { Host, ShareAnchor } from '../bridge';

export type ShareResult = 'shared' | 'cancelled' | 'copied';

/** Only macOS and Windows have a system share sheet. */
export function hasShareSheet(userAgent: string): boolean {
  return /Mac OS X|Macintosh|Windows/.test(userAgent);
}

/** The text, a space and the link; the text alone when there is no link or it already holds it. */
export function combinedText(text: string, url?: string | null): string {
  return url && !text.includes(url) ? `${text} ${url}` : text;
}

/** The parts of the page's navigator that sharing uses. */
export interface WebSharing {
  share?: (data: { text: string; url?: string }) => Promise<void>;
  clipboard: { writeText(text: string): Promise<void> };
}

/** The web's share function when there is one; else, or when it fails for any reason but the
 * user's cancelling, the combined text on the clipboard. */
export async function shareOnWeb(web: WebSharing, text: string, url?: string | null): Promise<ShareResult> {
  if (web.share) {
    try {
      await web.share(url ? { text, url } : { text });
      return 'shared';
    } catch (error) {
      if ((error as { name?: unknown } | null)?.name === 'AbortError') return 'cancelled';
    }
  }
  await web.clipboard.writeText(combinedText(text, url));
  return 'copied';
}

export interface ShareOptions {
  title?: string | null;
  /** The button's rectangle, where a sheet would point to. */
  from?: ShareAnchor | null;
}

export interface Sharing {
  host: Pick<Host, 'share'>;
  web: WebSharing;
  userAgent: string;
}

/** The adapter's `share`: the system sheet where there is one, the web fallback otherwise and
 * whenever the sheet fails. */
export async function share(
  { host, web, userAgent }: Sharing,
  text: string,
  url?: string | null,
  options: ShareOptions = {},
): Promise<ShareResult> {
  if (!hasShareSheet(userAgent)) return shareOnWeb(web, text, url);
  try {
    const done = await host.share({ text, url: url ?? null, title: options.title ?? null, anchor: options.from ?? null });
    return done ? 'shared' : 'cancelled';
  } catch {
    return shareOnWeb(web, text, url);
  }
}
