// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import type { ChannelEntry } from '../core';
import { BrowseChannels } from './BrowseChannels';

afterEach(cleanup);

const entry = (id: string, patch: Partial<ChannelEntry> = {}): ChannelEntry => ({
  id,
  name: id,
  topic: '',
  private: false,
  memberCount: 1,
  joined: false,
  spaceId: 's1',
  spaceName: 'Hill Church',
  sharedWith: [],
  shareLink: null,
  autoJoin: false,
  announcement: false,
  ...patch,
});

it.each([
  ['a member', false],
  ['an admin (private ones too)', true],
])('lists the channels %s may browse', async (_, all) => {
  const api = { channels: vi.fn(async () => [entry('general', { joined: true, memberCount: 5 }), entry('music', { topic: 'Sheet music' })]), joinChannel: vi.fn() };
  render(<BrowseChannels spaceId="s1" all={all} api={api} onOpen={() => {}} onClose={() => {}} />);
  expect(await screen.findByText('Sheet music')).toBeTruthy();
  expect(screen.getByText('5 members')).toBeTruthy();
  expect(api.channels).toHaveBeenCalledWith('s1', all);
});

it('joins a channel before opening it, and opens one the user is in at once', async () => {
  const api = { channels: vi.fn(async () => [entry('general', { joined: true }), entry('music')]), joinChannel: vi.fn(async () => null) };
  const onOpen = vi.fn();
  render(<BrowseChannels spaceId="s1" all={false} api={api} onOpen={onOpen} onClose={() => {}} />);
  fireEvent.click(await screen.findByRole('button', { name: 'Open' }));
  expect(onOpen).toHaveBeenLastCalledWith('general');
  fireEvent.click(screen.getByRole('button', { name: 'Join' }));
  await waitFor(() => expect(onOpen).toHaveBeenLastCalledWith('music'));
  expect(api.joinChannel).toHaveBeenCalledWith('s1', 'music');
});

it("shows the service's refusal and does not open the channel", async () => {
  const api = { channels: async () => [entry('music')], joinChannel: vi.fn(async () => Promise.reject('This channel is private.')) };
  const onOpen = vi.fn();
  render(<BrowseChannels spaceId="s1" all={false} api={api} onOpen={onOpen} onClose={() => {}} />);
  fireEvent.click(await screen.findByRole('button', { name: 'Join' }));
  expect((await screen.findByRole('alert')).textContent).toBe('This channel is private.');
  expect(onOpen).not.toHaveBeenCalled();
});
