// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, expect, it, vi } from 'vitest';
import { ChannelList, type ChannelItem, type ChannelListSpace } from './ChannelList';

afterEach(cleanup);

const channel = (id: string, patch: Partial<ChannelItem> = {}): ChannelItem => ({
  id,
  title: id,
  unread: 0,
  mentioned: false,
  muted: false,
  private: false,
  starred: false,
  sharingLine: null,
  ...patch,
});

const space: ChannelListSpace = { id: 's1', name: 'Hill Church', avatarUrl: null, admin: false, browse: true };

function show(patch: Partial<Parameters<typeof ChannelList>[0]> = {}) {
  const props = {
    space,
    channels: [channel('general'), channel('music', { starred: true }), channel('youth', { sharingLine: 'Shared from Town Club', unread: 2, mentioned: true })],
    selectedId: 'general',
    folded: new Set<string>(),
    onToggleSection: vi.fn(),
    onOpen: vi.fn(),
    onCreateChannel: vi.fn(),
    onBrowse: vi.fn(),
    onInvite: vi.fn(),
    ...patch,
  };
  render(
    <MemoryRouter>
      <ChannelList {...props} />
    </MemoryRouter>,
  );
  return props;
}

const rows = () => screen.queryAllByRole('button').filter((b) => b.classList.contains('channel-row')).map((b) => b.querySelector('.channel-row-title')!.textContent);

it('lists starred channels in their own section, keeping the given order, with sharing lines and counts', () => {
  show();
  expect(screen.getAllByRole('button', { expanded: true }).map((b) => b.textContent)).toEqual(['Starred', 'Channels']);
  expect(rows()).toEqual(['music', 'general', 'youth']);
  expect(screen.getByText('Shared from Town Club')).toBeTruthy();
  expect(screen.getByLabelText('2 unread').textContent).toBe('@2');
  expect(screen.getByRole('button', { current: 'page' }).textContent).toContain('general');
});

it('hides a folded section and asks to unfold it', () => {
  const props = show({ folded: new Set(['Channels']) });
  expect(rows()).toEqual(['music']);
  fireEvent.click(screen.getByRole('button', { name: 'Channels', expanded: false }));
  expect(props.onToggleSection).toHaveBeenCalledWith('Channels');
});

it.each([
  ['a member', { admin: false, browse: true }, ['New channel', 'Browse channels']],
  ['an admin', { admin: true, browse: true }, ['New channel', 'Browse channels', 'Invite people']],
  ['a guest', { admin: false, browse: false }, []],
])('offers %s what the rights allow', (_, rights, offered) => {
  show({ space: { ...space, ...rights } });
  const actions = ['New channel', 'Browse channels', 'Invite people'].filter((name) => screen.queryByRole('button', { name }));
  expect(actions).toEqual(offered);
});

it('opens a channel', () => {
  const props = show();
  fireEvent.click(screen.getByText('youth'));
  expect(props.onOpen).toHaveBeenCalledWith('youth');
});
