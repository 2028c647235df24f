// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, expect, it, vi } from 'vitest';
import { ChannelList } from './ChannelList';
import { channelRow, spaceRow } from './fixtures';

afterEach(cleanup);

function show(patch: Partial<Parameters<typeof ChannelList>[0]> = {}) {
  const props = {
    space: spaceRow(),
    channels: [
      channelRow('general'),
      channelRow('music', { sharingLine: 'Shared with Town Club' }),
      channelRow('youth', { spaceId: 's2', sharingLine: 'Shared from Town Club', unread: 2, mentioned: true }),
    ],
    selectedId: 'general',
    folded: new Set<string>(),
    onToggleSection: vi.fn(),
    onOpen: vi.fn(),
    onCreateChannel: vi.fn(),
    onBrowse: vi.fn(),
    onInvite: vi.fn(),
    onMarkRead: vi.fn(),
    ...patch,
  };
  render(
    <MemoryRouter>
      <ChannelList {...props} />
    </MemoryRouter>,
  );
  return props;
}

const rows = () => [...document.querySelectorAll('.channel-row-title')].map((title) => title.textContent);

it("lists the space's own channels, then those shared into it, each keeping the core's order and its sharing line", () => {
  show();
  expect(screen.getAllByRole('button', { expanded: true }).map((b) => b.textContent)).toEqual(['Channels', 'Shared with this space']);
  expect(rows()).toEqual(['general', 'music', 'youth']);
  expect([...document.querySelectorAll('.channel-row-line')].map((line) => line.textContent)).toEqual(['Shared with Town Club', 'Shared from Town Club']);
  expect(screen.getByLabelText('2 unread').textContent).toBe('@2');
  expect(screen.getByRole('button', { current: 'page' }).textContent).toContain('general');
});

it('hides a folded section and asks to unfold it', () => {
  const props = show({ folded: new Set(['Channels']) });
  expect(rows()).toEqual(['youth']);
  fireEvent.click(screen.getByRole('button', { name: 'Channels', expanded: false }));
  expect(props.onToggleSection).toHaveBeenCalledWith('Channels');
});

it.each([
  ['a member', { manage: false }, ['New channel', 'Browse channels']],
  ['an admin', {}, ['New channel', 'Browse channels', 'Invite people']],
  ['a guest', { manage: false, browseChannels: false, createChannel: false }, []],
])('offers %s what the rights allow', (_, rights, offered) => {
  show({ space: spaceRow({}, rights) });
  const actions = ['New channel', 'Browse channels', 'Invite people'].filter((name) => screen.queryByRole('button', { name }));
  expect(actions).toEqual(offered);
});

it('opens a channel', () => {
  const props = show();
  fireEvent.click(screen.getByText('youth'));
  expect(props.onOpen).toHaveBeenCalledWith('youth');
});

it('offers to mark the space read only while something in it is unread', () => {
  const props = show({ space: spaceRow({ unread: true }) });
  fireEvent.click(screen.getByRole('button', { name: 'Mark all read' }));
  expect(props.onMarkRead).toHaveBeenCalled();
  cleanup();
  show();
  expect(screen.queryByRole('button', { name: 'Mark all read' })).toBeNull();
});
