import { describe, expect, it } from 'vitest';
import type { SessionStatus } from '../core';
import { afterSignIn, guard, type Guarded, type RouteGroup } from './guards';

const at = (address: string) => {
  const url = new URL(address, 'velna-app://localhost');
  return { pathname: url.pathname, search: url.search };
};

describe('route guards', () => {
  it.each<[SessionStatus, RouteGroup | null, string, Guarded]>([
    ['signed-out', 'signed-in', '/you', { show: 'redirect', to: '/sign-in?return_to=%2Fyou' }],
    ['signed-out', 'signed-in', '/chats?filter=archived', { show: 'redirect', to: '/sign-in?return_to=%2Fchats%3Ffilter%3Darchived' }],
    ['signed-out', 'signed-out', '/sign-in', { show: 'route' }],
    ['signed-out', 'open', '/own-server', { show: 'route' }],
    ['signed-out', null, '/nowhere', { show: 'not-found', button: 'sign-in' }],
    ['error', 'signed-in', '/chats', { show: 'error' }],
    ['error', 'signed-out', '/sign-in', { show: 'route' }],
    ['error', null, '/nowhere', { show: 'not-found', button: 'chats' }],
    ['loading', 'signed-in', '/chats', { show: 'waiting' }],
    ['starting', 'signed-out', '/sign-in', { show: 'waiting' }],
    ['loading', null, '/nowhere', { show: 'waiting' }],
    ['starting', 'open', '/verify-email', { show: 'route' }],
    ['ready', 'signed-in', '/chats/a', { show: 'route' }],
    ['ready', 'signed-out', '/sign-in?return_to=%2Fyou', { show: 'redirect', to: '/you' }],
    ['ready', 'signed-out', '/sign-in?return_to=%2F%2Fevil.example', { show: 'redirect', to: '/chats' }],
    ['ready', 'signed-out', '/sign-up', { show: 'redirect', to: '/chats' }],
    ['ready', null, '/nowhere', { show: 'not-found', button: 'chats' }],
  ])('%s, %s route %s', (state, group, address, expected) => {
    expect(guard(state, group, at(address))).toEqual(expected);
  });

  it.each<[string | null, string]>([
    [null, '/chats'],
    ['', '/chats'],
    ['/calls/1?media=voice', '/calls/1?media=voice'],
    ['//evil.example/x', '/chats'],
    ['https://evil.example', '/chats'],
  ])('return_to %s leads to %s', (returnTo, to) => {
    expect(afterSignIn(returnTo)).toBe(to);
  });
});
