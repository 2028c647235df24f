// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Session } from '../core';
import { fakeCore } from '../testing/fake-core';
import { renderShell, where } from '../testing/render-shell';

vi.mock('../core', () => import('../testing/fake-core'));

afterEach(() => {
  cleanup();
  fakeCore.reset();
});

const ready = { state: 'ready', user: { id: 'u1' } } as const;
const spaces = [
  { id: 's1', name: 'Design', mentions: 2, unread: true, channels: [{ id: 'c1', title: 'general' }, { id: 'c3', title: 'random' }], lastChannel: 'c3' },
  { id: 's2', name: 'Empty', mentions: 0, unread: false, channels: [], lastChannel: null },
];

describe('session guards on the real routes', () => {
  it.each<[Partial<Session>, string, string]>([
    [{ state: 'loading' }, '/chats', 'Opening Velna'],
    [{ state: 'starting', firstRun: true }, '/chats', 'Setting up encryption on this device'],
    [{ state: 'starting', firstRun: false }, '/sign-in', 'Opening Velna'],
    [{ state: 'signed-out' }, '/nowhere', 'Page not found'],
    [{ state: 'error', error: 'Velna could not reach the server. Check your connection and try again.' }, '/you', 'Velna could not start'],
  ])('%o at %s shows %s', async (session, address, title) => {
    fakeCore.setSession(session);
    renderShell(address);
    expect(await screen.findByRole('heading', { name: title })).toBeTruthy();
  });

  it('sends a signed-out visitor of /you to sign in, and back to /you once ready', async () => {
    renderShell('/you');
    expect(await screen.findByRole('heading', { name: 'Sign in to Velna' })).toBeTruthy();
    expect(where.current).toBe('/sign-in?return_to=%2Fyou');
    act(() => fakeCore.setSession(ready));
    await waitFor(() => expect(where.current).toBe('/you'));
  });

  it('lands on /chats for a return_to of two slashes', async () => {
    fakeCore.setSession(ready);
    renderShell('/sign-in?return_to=%2F%2Fevil.example');
    await waitFor(() => expect(where.current).toBe('/chats'));
  });

  it.each<[Session['state'], string]>([
    ['signed-out', 'Go to sign in'],
    ['ready', 'Go to your chats'],
  ])('an unknown address while %s offers %s', async (state, button) => {
    fakeCore.setSession({ state });
    renderShell('/no/such/page');
    expect(await screen.findByText('There is no page at this address in Velna.')).toBeTruthy();
    expect(screen.getByRole('link', { name: button })).toBeTruthy();
  });

  it('retries a failed start', async () => {
    fakeCore.setSession({ state: 'error', error: 'x' });
    renderShell('/chats');
    fireEvent.click(await screen.findByRole('button', { name: 'Try again' }));
    expect(fakeCore.calls).toEqual([['retrySession', {}]]);
  });

  it('offers another server after a failed start', async () => {
    fakeCore.setSession({ state: 'error', error: 'x' });
    renderShell('/chats');
    fireEvent.click(await screen.findByRole('link', { name: 'Connect to your own server' }));
    expect(await screen.findByRole('heading', { name: 'Connect to your own server' })).toBeTruthy();
    expect(where.current).toBe('/own-server');
  });
});

describe('layouts', () => {
  it.each([
    [899, 'narrow'],
    [900, 'wide'],
  ])('at %i px /chats is %s', async (width, layout) => {
    fakeCore.setSession(ready);
    const { container } = renderShell('/chats', { width });
    await waitFor(() => expect(container.querySelector('[data-layout]')).not.toBeNull());
    expect(container.querySelector('[data-layout]')?.getAttribute('data-layout')).toBe(layout);
    expect(container.querySelector('.tab-bar') !== null).toBe(layout === 'narrow');
    expect(container.querySelector('.rail') !== null).toBe(layout === 'wide');
    expect(screen.queryByRole('region', { name: 'List' }) !== null).toBe(layout === 'wide');
  });

  it('a narrow chat stands alone, with a way back to the list', async () => {
    fakeCore.setSession(ready);
    const { container } = renderShell('/chats/abc', { width: 899 });
    const back = await screen.findByRole('link', { name: 'Chats' });
    expect(container.querySelector('.tab-bar')).toBeNull();
    fireEvent.click(back);
    await waitFor(() => expect(container.querySelector('.tab-bar')).not.toBeNull());
    expect(where.current).toBe('/chats');
  });

  it.each([
    [1279, false],
    [1280, true],
  ])('at %i px a thread keeps the channel list: %s', async (width, kept) => {
    fakeCore.setSession(ready);
    renderShell('/spaces/s1/c1?thread=r1', { width, data: { spaces } });
    expect(await screen.findByRole('heading', { name: 'Thread' })).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'List' }) !== null).toBe(kept);
  });

  it.each([
    [1200, '/chats/abc/info', '/chats/abc?panel=info'],
    [1200, '/chats/abc/info?add=1', '/chats/abc?panel=info&add=1'],
    [1200, '/spaces/s1/c1/info', '/spaces/s1/c1?panel=info'],
    [1200, '/spaces/s1/c1/thread/r9', '/spaces/s1/c1?thread=r9'],
    [1200, '/spaces/s1?x=1', '/spaces/s1/c3?x=1'],
    [800, '/chats/abc/info', '/chats/abc/info'],
    [1200, '/', '/chats'],
    [1200, '/index.html', '/chats'],
  ])('at %i px %s becomes %s', async (width, address, after) => {
    fakeCore.setSession(ready);
    renderShell(address, { width, data: { spaces } });
    await waitFor(() => expect(where.current).toBe(after));
  });

  it('shows a channel opened as a chat in its space, and other chats where they are', async () => {
    fakeCore.setSession(ready);
    fakeCore.answer('channelSpace', async ({ chatId }) => (chatId === 'c5' ? 's1' : null));
    renderShell('/chats/c5?panel=info', { data: { spaces } });
    await waitFor(() => expect(where.current).toBe('/spaces/s1/c5?panel=info'));
    cleanup();
    renderShell('/chats/abc', { data: { spaces } });
    await waitFor(() => expect(fakeCore.callsOf('channelSpace')).toContainEqual({ chatId: 'abc' }));
    expect(where.current).toBe('/chats/abc');
  });

  it('closes an aside in place, keeping the rest of the query', async () => {
    fakeCore.setSession(ready);
    renderShell('/spaces/s1/c1?x=1&thread=r1', { width: 1300, data: { spaces } });
    fireEvent.click(await screen.findByRole('button', { name: 'Close' }));
    await waitFor(() => expect(where.current).toBe('/spaces/s1/c1?x=1'));
    expect(screen.queryByRole('region', { name: 'Aside' })).toBeNull();
  });

  it('shows a space without channels with its placeholder', async () => {
    fakeCore.setSession(ready);
    renderShell('/spaces/s2', { data: { spaces } });
    expect(await screen.findByRole('heading', { name: 'No channels yet' })).toBeTruthy();
  });

  it('shows the rail with its counts and the active item', async () => {
    fakeCore.setSession(ready);
    renderShell('/chats?filter=archived', { data: { spaces, unreadTotal: 7, missedCalls: 2 } });
    const rail = await screen.findByRole('navigation', { name: 'Navigation' });
    expect([...rail.querySelectorAll('.rail-label')].map((label) => label.textContent)).toEqual([
      'Chats',
      'Calls',
      'Contacts',
      'Search',
      'Later',
      'Starred messages',
      'Archived chats',
    ]);
    expect(rail.querySelector('[aria-current=page]')?.textContent).toBe('Archived chats');
    expect(screen.getByRole('link', { name: /^Chats/ }).textContent).toBe('Chats7');
    expect(rail.querySelector('.count.missed')?.textContent).toBe('2');
    expect(screen.getByRole('link', { name: 'Design, 2 mentions' })).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Settings' }).getAttribute('href')).toBe('/you');
  });

  it("shows each space tile's picture or initials, its mention count, else a dot for unread messages", async () => {
    fakeCore.setSession(ready);
    const tiles = [
      { ...spaces[0], name: 'Hill Church', avatarUrl: null },
      { ...spaces[1], id: 's4', name: 'Town Club', unread: true, avatarUrl: 'velna-media://town.png' },
      { ...spaces[1], id: 's5', name: 'Quiet' },
    ];
    renderShell('/chats', { data: { spaces: tiles } });
    const shown = (name: string) => {
      const tile = screen.getByRole('link', { name });
      return [tile.querySelector('.tile-mark')?.textContent || tile.querySelector('img')?.getAttribute('src'), tile.querySelector('.count')?.textContent ?? null, !!tile.querySelector('.dot')];
    };
    await screen.findByRole('link', { name: 'Hill Church, 2 mentions' });
    expect(shown('Hill Church, 2 mentions')).toEqual(['HC', '2', false]);
    expect(shown('Town Club, unread messages')).toEqual(['velna-media://town.png', null, true]);
    expect(shown('Quiet')).toEqual(['Q', null, false]);
  });
});

describe('assistant panel', () => {
  const assistant = { available: true, writing: true };

  it('takes the aside\'s place when opened from the rail', async () => {
    fakeCore.setSession(ready);
    renderShell('/chats/abc?panel=info', { data: { assistant } });
    expect(await screen.findByRole('region', { name: 'Aside' })).toBeTruthy();
    expect(screen.getByRole('status', { name: 'Ostrune is writing' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /^Ostrune/ }));
    expect(await screen.findByRole('region', { name: 'Ostrune panel' })).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'Aside' })).toBeNull();
  });

  it.each([
    [1200, '/ostrune/conversations?c=k1', 'Ostrune conversations', '/chats'],
    [800, '/ostrune', 'Ostrune', '/ostrune'],
    [800, '/chats/ostrune', 'Ostrune', '/chats/ostrune'],
  ])('at %i px %s shows %s and stays at %s', async (width, address, title, after) => {
    fakeCore.setSession(ready);
    renderShell(address, { width, data: { assistant } });
    expect(await screen.findByRole('heading', { name: title })).toBeTruthy();
    await waitFor(() => expect(where.current).toBe(after));
  });
});

describe('tab bar', () => {
  it('lists its items with the spaces\' mention total, on the top pages only', async () => {
    fakeCore.setSession(ready);
    renderShell('/spaces', { width: 800, data: { spaces: [...spaces, { ...spaces[0], id: 's3', mentions: 3 }] } });
    const bar = await screen.findByRole('navigation', { name: 'Navigation' });
    expect([...bar.querySelectorAll('a')].map((tab) => tab.getAttribute('aria-label') ?? tab.textContent)).toEqual([
      'Chats',
      'Calls',
      'Spaces5',
      'Contacts',
      'Settings',
    ]);
    cleanup();
    renderShell('/search', { width: 800 });
    await screen.findByRole('heading', { name: 'Search' });
    expect(document.querySelector('.tab-bar')).toBeNull();
  });
});

describe('settings', () => {
  it('offers the theme choices and applies the one chosen', async () => {
    fakeCore.setSession(ready);
    renderShell('/you');
    const choices = await screen.findAllByRole('radio');
    expect(choices.map((choice) => choice.parentElement?.textContent)).toEqual(['System', 'Light', 'Dark']);
    fireEvent.click(screen.getByRole('radio', { name: 'Dark' }));
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(window.localStorage.getItem('velna.theme')).toBe('dark');
    fireEvent.click(screen.getByRole('radio', { name: 'System' }));
    expect(window.localStorage.getItem('velna.theme')).toBeNull();
  });
});

describe('keys', () => {
  it('Control+K goes to search, from a text field too', async () => {
    fakeCore.setSession(ready);
    renderShell('/chats');
    await screen.findByRole('navigation', { name: 'Navigation' });
    const field = document.body.appendChild(document.createElement('input'));
    fireEvent.keyDown(field, { key: 'K', code: 'KeyK', ctrlKey: true });
    await waitFor(() => expect(where.current).toBe('/search'));
    field.remove();
  });

  it.each([
    [{ key: '1', code: 'Digit1', ctrlKey: true }, 1200, '/spaces/s1/c3'],
    [{ key: '2', code: 'Digit2', ctrlKey: true }, 1200, '/spaces/s2'],
    [{ key: '3', code: 'Digit3', ctrlKey: true }, 1200, '/chats'],
    [{ key: '!', code: 'Digit1', ctrlKey: true, shiftKey: true }, 1200, '/chats'],
    [{ key: '1', code: 'Digit1', ctrlKey: true }, 800, '/chats'],
  ])('%o at %i px leads to %s', async (key, width, after) => {
    fakeCore.setSession(ready);
    renderShell('/chats', { width, data: { spaces } });
    await screen.findByRole('navigation', { name: 'Navigation' });
    fireEvent.keyDown(window, key);
    // Navigation happens within the key's own update, so a key that does nothing has done it by now.
    await waitFor(() => expect(where.current).toBe(after));
  });

  it('moves between space tiles with the arrow keys, Home and End', async () => {
    fakeCore.setSession(ready);
    renderShell('/chats', { data: { spaces } });
    const first = await screen.findByRole('link', { name: 'Design, 2 mentions' });
    const second = screen.getByRole('link', { name: 'Empty' });
    first.focus();
    fireEvent.keyDown(first, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(second);
    fireEvent.keyDown(second, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(second);
    fireEvent.keyDown(second, { key: 'Home' });
    expect(document.activeElement).toBe(first);
    fireEvent.keyDown(first, { key: 'End' });
    expect(document.activeElement).toBe(second);
  });
});
