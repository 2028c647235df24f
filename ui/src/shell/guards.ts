// What a route shows for each session state: the route itself, the waiting or
// error screen, or another address.
import type { SessionStatus } from '../core';

export type RouteGroup = 'open' | 'signed-out' | 'signed-in';

export type Guarded =
  | { show: 'route' }
  | { show: 'waiting' }
  | { show: 'error' }
  | { show: 'not-found'; button: 'sign-in' | 'chats' }
  | { show: 'redirect'; to: string };

/** Where a signed-in user goes from the sign-in pages: `return_to` when it is a path of this
 * interface, else the chats. */
export function afterSignIn(returnTo: string | null): string {
  return returnTo !== null && returnTo.startsWith('/') && !returnTo.startsWith('//') ? returnTo : '/chats';
}

/** `location` is the path and query of the page asked for; null `group` is an address no route has. */
export function guard(state: SessionStatus, group: RouteGroup | null, location: { pathname: string; search: string }): Guarded {
  if (state === 'loading' || state === 'starting') return group === 'open' ? { show: 'route' } : { show: 'waiting' };
  if (group === null) return { show: 'not-found', button: state === 'signed-out' ? 'sign-in' : 'chats' };
  if (group === 'open') return { show: 'route' };
  if (group === 'signed-in') {
    if (state === 'ready') return { show: 'route' };
    if (state === 'error') return { show: 'error' };
    return { show: 'redirect', to: `/sign-in?return_to=${encodeURIComponent(location.pathname + location.search)}` };
  }
  if (state === 'ready') return { show: 'redirect', to: afterSignIn(new URLSearchParams(location.search).get('return_to')) };
  return { show: 'route' };
}
