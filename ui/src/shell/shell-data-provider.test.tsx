// @vitest-environment jsdom
import { act, cleanup, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { spaceRow } from '../spaces/fixtures';
import { fakeCore } from '../testing/fake-core';
import { NavRail, TabBar } from './nav-rail';
import { ShellDataProvider } from './shell-data-provider';

vi.mock('../core', () => import('../testing/fake-core'));

afterEach(() => {
  cleanup();
  fakeCore.reset();
});

function renderFrame(bar: 'rail' | 'tabs') {
  return render(
    <MemoryRouter initialEntries={['/chats']}>
      <ShellDataProvider>{bar === 'rail' ? <NavRail short={false} assistantOpen={false} toggleAssistant={() => {}} /> : <TabBar />}</ShellDataProvider>
    </MemoryRouter>,
  );
}

const chatsLink = () => screen.getByRole('link', { name: /^Chats/ });
const settingsLink = () => screen.getByRole('link', { name: 'Settings' });

describe('the frame filled from the core', () => {
  it('shows no counts and an empty avatar before the core has sent anything', () => {
    renderFrame('rail');
    expect(chatsLink().textContent).toBe('Chats');
    expect(settingsLink().textContent).toBe('');
  });

  it.each(['rail', 'tabs'] as const)('shows the core\'s unread total on the %s and follows its changes', (bar) => {
    fakeCore.setSlice('shell', null, { unreadTotal: 7 });
    renderFrame(bar);
    expect(within(chatsLink()).getByText('7')).toBeTruthy();
    act(() => fakeCore.setSlice('shell', null, { unreadTotal: 0 }));
    expect(chatsLink().textContent).toBe('Chats');
  });

  it.each([
    [{ id: 'u1', display_name: 'zoë Park', avatar_url: null }, 'Z', null],
    [{ id: 'u1', display_name: 'Zoë Park', avatar_url: 'https://cdn.example/z.png' }, '', 'https://cdn.example/z.png'],
    [{ id: 'u1' }, '', null],
  ])('draws the avatar of %o', (user, initial, photo) => {
    fakeCore.setSession({ state: 'ready', user });
    renderFrame('rail');
    expect(settingsLink().textContent).toBe(initial);
    expect(settingsLink().querySelector('img')?.getAttribute('src') ?? null).toBe(photo);
  });

  it("puts the core's spaces on the rail in its order, with their announcements, and follows them", () => {
    const choir = spaceRow({ id: 's2', name: 'Choir', mentions: 1, unread: true });
    fakeCore.setSlice('spaces', null, { spaces: [spaceRow({ unread: true }), choir], folded: [] });
    renderFrame('rail');
    expect(screen.getAllByRole('link', { name: /^(Hill Church|Choir)/ }).map((tile) => tile.getAttribute('aria-label'))).toEqual([
      'Hill Church, unread messages',
      'Choir, 1 mention',
    ]);
    act(() => fakeCore.setSlice('spaces', null, { spaces: [choir], folded: [] }));
    expect(screen.queryByRole('link', { name: /^Hill Church/ })).toBeNull();
  });
});
