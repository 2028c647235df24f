// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import type { SpacesState } from '../core';
import { fakeCore } from '../testing/fake-core';
import { renderShell, where } from '../testing/render-shell';
import { channelRow, spaceRow } from './fixtures';

vi.mock('../core', () => import('../testing/fake-core'));

afterEach(() => {
  cleanup();
  fakeCore.reset();
});

const state: SpacesState = {
  spaces: [spaceRow({ channels: [channelRow('c1', { title: 'general' }), channelRow('c2', { title: 'youth', spaceId: 's2', sharingLine: 'Shared from Town Club' })], openChatId: 'c1' })],
  folded: ['s9:Channels'],
};

function ready(spaces: SpacesState = state) {
  fakeCore.setSession({ state: 'ready', user: { id: 'u1' } });
  fakeCore.setSlice('spaces', null, spaces);
  fakeCore.answer('channels', async () => []);
}

it('shows a channel beside its space’s list, with its header and topic, and remembers it as the last one shown', async () => {
  ready();
  fakeCore.answer('channels', async () => [{ id: 'c1', name: 'general', topic: 'Notices', private: false, memberCount: 3, joined: true, spaceId: 's1', spaceName: 'Hill Church', sharedWith: [], shareLink: null, autoJoin: true, announcement: false }]);
  renderShell('/spaces/s1/c1');
  // The first render of the file loads the shell's screens: allow for a busy machine.
  expect(await screen.findByRole('heading', { name: '#general' }, { timeout: 10000 })).toBeTruthy();
  expect(await screen.findByText('Notices')).toBeTruthy();
  expect(screen.getByText('Shared from Town Club')).toBeTruthy();
  await waitFor(() => expect(fakeCore.callsOf('rememberChannel')).toEqual([{ spaceId: 's1', chatId: 'c1' }]));
  expect(fakeCore.callsOf('openChat')).toEqual([{ chatId: 'c1' }]);
});

it("folds a section through the core, keeping other spaces' entries", async () => {
  ready();
  renderShell('/spaces/s1/c1');
  fireEvent.click(await screen.findByRole('button', { name: 'Shared with this space' }));
  expect(fakeCore.callsOf('setSpaceFolded')).toEqual([{ entries: ['s9:Channels', 's1:Shared with this space'] }]);
});

it('marks every channel of an unread space read through the core', async () => {
  ready({ spaces: [{ ...state.spaces[0], unread: true }], folded: [] });
  renderShell('/spaces/s1/c1');
  fireEvent.click(await screen.findByRole('button', { name: 'Mark all read' }));
  expect(fakeCore.callsOf('markSpaceRead')).toEqual([{ spaceId: 's1' }]);
});

it('makes a space from the overview and goes to it', async () => {
  ready({ spaces: [], folded: [] });
  fakeCore.answer('createSpace', async () => 's7');
  renderShell('/spaces');
  fireEvent.click(await screen.findByRole('button', { name: 'New space' }));
  fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Choir' } });
  fireEvent.click(screen.getByRole('button', { name: 'Create space' }));
  await waitFor(() => expect(where.current).toBe('/spaces/s7'));
  expect(fakeCore.callsOf('createSpace')).toEqual([{ name: 'Choir', about: '' }]);
});

it('moves a space in the user\'s order through the core', async () => {
  ready({ spaces: [spaceRow(), spaceRow({ id: 's2', name: 'Choir', announcement: 'Choir' }), spaceRow({ id: 's3', name: 'Club', announcement: 'Club' })], folded: [] });
  renderShell('/spaces');
  expect((await screen.findByRole('button', { name: 'Move Hill Church up' }) as HTMLButtonElement).disabled).toBe(true);
  expect((screen.getByRole('button', { name: 'Move Club down' }) as HTMLButtonElement).disabled).toBe(true);
  fireEvent.click(screen.getByRole('button', { name: 'Move Club up' }));
  fireEvent.click(screen.getByRole('button', { name: 'Move Hill Church down' }));
  expect(fakeCore.callsOf('setSpaceOrder')).toEqual([{ spaceIds: ['s1', 's3', 's2'] }, { spaceIds: ['s2', 's1', 's3'] }]);
});

it('makes a channel with the name the core shows, and opens it', async () => {
  ready();
  fakeCore.answer('channelNamePreview', async ({ name }) => name.trim().toLowerCase());
  fakeCore.answer('createChannel', async () => 'c9');
  renderShell('/spaces/s1/c1');
  fireEvent.click(await screen.findByRole('button', { name: 'New channel' }));
  fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Altos' } });
  expect(await screen.findByText('#altos')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Create channel' }));
  await waitFor(() => expect(where.current).toBe('/spaces/s1/c9'));
  expect(fakeCore.callsOf('createChannel')).toEqual([{ spaceId: 's1', name: 'Altos', topic: '', private: false, announcement: false, everyone: false }]);
});

it('joins a space from its invite address', async () => {
  ready();
  fakeCore.answer('previewSpaceInvite', async () => ({ id: 's3', name: 'Choir', about: '', avatarUrl: null, memberCount: 1, member: false, guest: false, channels: [] }));
  fakeCore.answer('joinSpace', async () => 's3');
  renderShell('/spaces/join/k9');
  fireEvent.click(await screen.findByRole('button', { name: 'Join space' }));
  await waitFor(() => expect(where.current).toBe('/spaces/s3'));
  expect(fakeCore.callsOf('joinSpace')).toEqual([{ invite: 'k9' }]);
});

it.each([
  [1200, true],
  [800, false],
])('at %i px the members page keeps the channel list: %s', async (width, list) => {
  ready();
  fakeCore.answer('spaceMembers', async () => [{ id: 'u1', name: 'Ann', avatarUrl: null, role: 'owner', roleLabel: 'Owner', canManage: false }]);
  renderShell('/spaces/s1/members', { width });
  expect(await screen.findByText('1 member')).toBeTruthy();
  expect(screen.queryByRole('navigation', { name: 'Channels of Hill Church' }) !== null).toBe(list);
  expect(screen.queryByRole('link', { name: 'Channels' }) !== null).toBe(!list);
});

it('in one pane goes from a channel back to its space, and from there to the spaces', async () => {
  ready();
  const { container } = renderShell('/spaces/s1/c1', { width: 800 });
  expect(await screen.findByRole('heading', { name: '#general' })).toBeTruthy();
  expect(screen.queryByRole('navigation', { name: 'Channels of Hill Church' })).toBeNull();
  fireEvent.click(screen.getByRole('link', { name: 'Channels' }));
  expect(await screen.findByRole('navigation', { name: 'Channels of Hill Church' })).toBeTruthy();
  expect(where.current).toBe('/spaces/s1');
  fireEvent.click(screen.getByRole('link', { name: 'Spaces' }));
  await waitFor(() => expect(where.current).toBe('/spaces'));
  expect(container.querySelector('.tab-bar')).not.toBeNull();
});

it("shows admins the space's workflows on its settings page", async () => {
  ready();
  fakeCore.setSlice('workflows', 's1', []);
  renderShell('/spaces/s1/manage');
  expect(await screen.findByRole('heading', { name: 'Space settings' })).toBeTruthy();
  await waitFor(() => expect(fakeCore.callsOf('loadWorkflows')).toEqual([{ spaceId: 's1' }]));
});

it('tells a member that only admins manage the space', async () => {
  ready({ spaces: [spaceRow({ role: 'member' }, { manage: false, deleteSpace: false })], folded: [] });
  renderShell('/spaces/s1/manage');
  expect(await screen.findByRole('heading', { name: 'Only admins manage the space' })).toBeTruthy();
  expect(fakeCore.callsOf('loadWorkflows')).toEqual([]);
});
