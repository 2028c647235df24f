// The addresses of invites and shares, and reading an invite the user pasted.

/** The origin links are made for: the server the user signed in to, else the page's own. */
export const linkOrigin = (serverOrigin: string | null | undefined, pageOrigin: string) => (serverOrigin ? serverOrigin : pageOrigin).replace(/\/+$/, '');

export const spaceInviteLink = (origin: string, code: string) => `${origin}/spaces/join/${code}`;
export const channelShareLink = (origin: string, code: string) => `${origin}/spaces/share/${code}`;

const JOIN_PATH = '/spaces/join/';

/** The code of a pasted invite: what follows "/spaces/join/" (up to a query or fragment) when the text
 * holds it, else the text without anything but letters, digits, "_" and "-". */
export function inviteCode(pasted: string): string {
  const at = pasted.indexOf(JOIN_PATH);
  const code = at >= 0 ? pasted.slice(at + JOIN_PATH.length).split(/[?#/]/, 1)[0] : pasted;
  return code.replace(/[^A-Za-z0-9_-]/g, '');
}
