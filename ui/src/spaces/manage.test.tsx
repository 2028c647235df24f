// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ChannelRights, ChannelRow, SpaceMember } from '../core';
import { ChannelHeader, ChannelSettings } from './ChannelSettings';
import { channelRow, spaceRow } from './fixtures';
import { ManageSpace } from './ManageSpace';
import { AddGuests, Members } from './Members';
import { NotificationChoice } from './Notifications';
import { ONLY_ADMINS_POST } from './texts';

afterEach(cleanup);

const member = (id: string, name: string, role: SpaceMember['role'], roleLabel: string, canManage: boolean): SpaceMember => ({ id, name, avatarUrl: null, role, roleLabel, canManage });
// As an admin's list: the core allows managing the member and the guest only.
const members: SpaceMember[] = [
  member('o', 'Olga Owner', 'owner', 'Owner', false),
  member('a', 'Ada Admin', 'admin', 'Admin', false),
  member('m', 'Mo Member', 'member', 'Member', true),
  member('g', 'Gus Guest', 'guest', 'Guest', true),
];

const membersApi = (list = members) => ({ spaceMembers: vi.fn(async () => list), setSpaceRole: vi.fn(async () => null), removeFromSpace: vi.fn(async () => null) });
const removable = () => screen.queryAllByRole('button', { name: /^Remove / }).map((b) => b.getAttribute('aria-label'));

describe('members', () => {
  it('shows roles by their names and offers to manage only those the core allows', async () => {
    render(<Members spaceId="s1" api={membersApi()} />);
    await screen.findByText('4 members');
    expect([...document.querySelectorAll('.member-role')].map((role) => role.textContent)).toEqual(['Owner', 'Admin', 'Guest']);
    expect(removable()).toEqual(['Remove Mo Member', 'Remove Gus Guest']);
    expect(screen.getAllByRole('combobox').map((c) => c.getAttribute('aria-label'))).toEqual(['Role of Mo Member']);
  });

  it('changes a role and removes someone, then lists the members again', async () => {
    const api = membersApi(members.map((entry) => ({ ...entry, canManage: entry.role !== 'owner' })));
    render(<Members spaceId="s1" api={api} />);
    fireEvent.change(await screen.findByLabelText('Role of Ada Admin'), { target: { value: 'member' } });
    await waitFor(() => expect(api.spaceMembers).toHaveBeenCalledTimes(2));
    expect(api.setSpaceRole).toHaveBeenCalledWith('s1', 'a', 'member');
    fireEvent.click(screen.getByRole('button', { name: 'Remove Gus Guest' }));
    await waitFor(() => expect(api.removeFromSpace).toHaveBeenCalledWith('s1', 'g'));
  });

  it('offers nothing to change when the core allows nothing', async () => {
    render(<Members spaceId="s1" api={membersApi(members.map((entry) => ({ ...entry, canManage: false })))} />);
    await screen.findByText('4 members');
    expect(removable()).toEqual([]);
    expect(screen.queryAllByRole('combobox')).toEqual([]);
  });

  it.each([
    [{ added: 2, skipped: 0 }, 'Added 2 guests.'],
    [{ added: 1, skipped: 1 }, 'Added 1. 1 could not be added because of their privacy settings.'],
  ])('adds people found by address as guests and reports %j', async (answer, text) => {
    const people: Record<string, Array<{ id: string; name: string; avatarUrl: null }>> = {
      'una@x.test': [{ id: 'u1', name: 'Una', avatarUrl: null }],
      'vic@x.test': [{ id: 'u2', name: 'Vic', avatarUrl: null }],
    };
    const api = { addGuests: vi.fn(async () => answer), findPeople: vi.fn(async (email: string) => people[email] ?? []) };
    render(<AddGuests spaceId="s1" channels={[{ id: 'c1', title: 'youth' }]} api={api} />);
    for (const email of ['una@x.test', 'vic@x.test', 'una@x.test']) {
      fireEvent.change(screen.getByLabelText('Email address'), { target: { value: ` ${email} ` } });
      fireEvent.click(screen.getByRole('button', { name: 'Find' }));
      await waitFor(() => expect((screen.getByLabelText('Email address') as HTMLInputElement).value).toBe(''));
    }
    expect(api.findPeople).toHaveBeenCalledWith('una@x.test');
    expect(screen.getAllByRole('checkbox', { checked: true }).map((box) => box.parentElement!.textContent!.trim())).toEqual(['Una', 'Vic']);
    fireEvent.click(screen.getByLabelText('#youth'));
    fireEvent.click(screen.getByRole('button', { name: 'Add guests' }));
    expect((await screen.findByRole('status')).textContent).toBe(text);
    expect(api.addGuests).toHaveBeenCalledWith('s1', ['u1', 'u2'], ['c1']);
  });

  it('says when nobody has the address', async () => {
    render(<AddGuests spaceId="s1" channels={[]} api={{ addGuests: vi.fn(), findPeople: async () => [] }} />);
    fireEvent.change(screen.getByLabelText('Email address'), { target: { value: 'nobody@x.test' } });
    fireEvent.click(screen.getByRole('button', { name: 'Find' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Nobody uses Velna with that address.');
  });
});

describe('space settings', () => {
  const space = spaceRow({ apps: { tamsel: false } });
  const api = () => ({
    updateSpace: vi.fn(async () => null),
    updateSpaceApps: vi.fn(async () => null),
    setSpaceNotifications: vi.fn(async () => null),
    leaveSpace: vi.fn(async () => null),
    setSpacePhoto: vi.fn(async () => null),
    removeSpacePhoto: vi.fn(async (): Promise<null> => {
      throw new Error('The photo could not be removed.');
    }),
  });

  it('sets a picked photo as the picture, offers removing one, and shows why removing failed', async () => {
    const calls = api();
    const { rerender } = render(<ManageSpace space={spaceRow({ role: 'admin' }, { deleteSpace: false })} api={calls} onLeft={() => {}} />);
    expect(screen.getByText('No photo yet.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Remove photo' })).toBeNull();
    const photo = new File(['jpeg'], 'choir.jpg', { type: 'image/jpeg' });
    fireEvent.change(screen.getByLabelText('Choose photo…'), { target: { files: [photo] } });
    await waitFor(() => expect(calls.setSpacePhoto).toHaveBeenCalledWith('s1', photo));
    rerender(<ManageSpace space={{ ...spaceRow({ role: 'admin' }, { deleteSpace: false }), avatarUrl: 'data:image/webp;base64,AA' }} api={calls} onLeft={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Remove photo' }));
    expect((await screen.findByRole('alert')).textContent).not.toBe('');
    expect(calls.removeSpacePhoto).toHaveBeenCalledWith('s1');
  });

  it('tells members that only admins manage the space, and still offers notifications and leaving', () => {
    render(<ManageSpace space={spaceRow({ role: 'member' }, { manage: false, deleteSpace: false })} api={api()} onLeft={() => {}} />);
    expect(screen.getByRole('heading', { name: 'Only admins manage the space' })).toBeTruthy();
    expect(screen.queryByLabelText('Name')).toBeNull();
    expect(screen.getByRole('button', { name: 'Leave space' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Delete space' })).toBeNull();
  });

  it('deletes the space only with its exact name typed', async () => {
    const calls = api();
    const onLeft = vi.fn();
    render(<ManageSpace space={space} api={calls} onLeft={onLeft} />);
    const remove = screen.getByRole('button', { name: 'Delete space' }) as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText('Space name'), { target: { value: 'hill church' } });
    expect(remove.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Space name'), { target: { value: 'Hill Church' } });
    expect(remove.disabled).toBe(false);
    fireEvent.click(remove);
    await waitFor(() => expect(onLeft).toHaveBeenCalled());
    expect(calls.leaveSpace).toHaveBeenCalledWith('s1', true);
  });

  it('switches apps and saves name and about', async () => {
    const calls = api();
    render(<ManageSpace space={spaceRow({ apps: { tamsel: false }, role: 'admin' }, { deleteSpace: false })} api={calls} onLeft={() => {}} />);
    expect(screen.queryByRole('button', { name: 'Delete space' })).toBeNull();
    expect((screen.getByRole('switch', { name: 'Tamsel' }) as HTMLInputElement).checked).toBe(false);
    fireEvent.click(screen.getByRole('switch', { name: 'Ostrune' }));
    expect(calls.updateSpaceApps).toHaveBeenCalledWith('s1', { ostrune: false });
    fireEvent.change(screen.getByLabelText('About'), { target: { value: ' Sundays ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Saved.')).toBeTruthy();
    expect(calls.updateSpace).toHaveBeenCalledWith('s1', 'Hill Church', 'Sundays');
  });

  it('sends the notification choices', async () => {
    const save = vi.fn(async () => null);
    const now = new Date('2026-05-01T10:00:00Z');
    render(<NotificationChoice settings={{ mutedUntil: null, mentionsOnly: false }} save={save} now={now} />);
    expect((screen.getByLabelText('All messages') as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByLabelText('Mentions only'));
    expect(save).toHaveBeenLastCalledWith({ mutedUntil: null, mentionsOnly: true });
    fireEvent.change(screen.getByLabelText('Mute for'), { target: { value: '2' } });
    await act(async () => fireEvent.click(screen.getByLabelText('Mute')));
    expect(save).toHaveBeenLastCalledWith({ mutedUntil: '9999-12-31T23:59:59Z', mentionsOnly: false });
  });
});

describe('channel settings', () => {
  const api = () => ({
    updateChannel: vi.fn(async () => null),
    leaveChannel: vi.fn(async () => null),
    deleteChannel: vi.fn(async () => null),
    shareChannel: vi.fn(async () => null),
    revokeShare: vi.fn(async () => null),
    stopSharing: vi.fn(async () => null),
  });
  const show = (patch: Partial<ChannelRow>, rights: Partial<ChannelRights> = {}, calls = api()) => {
    const channel = channelRow('c1', { title: 'general', autoJoin: true, sharedWith: [{ id: 's2', name: 'Town Club' }], ...patch }, rights);
    render(
      <MemoryRouter>
        <ChannelSettings channel={channel} shownIn={patch.spaceId === 's2' ? 's3' : 's1'} topic="Notices" api={calls} onGone={() => {}} onClose={() => {}} />
      </MemoryRouter>,
    );
    return calls;
  };

  it("disables what the core's rights disable: deleting the only own channel, private while everyone joins", () => {
    show({}, { removeEnabled: false, privateSwitchEnabled: false });
    expect((screen.getByRole('button', { name: 'Delete channel' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('switch', { name: 'Private' }) as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByRole('switch', { name: 'Everyone joins' }) as HTMLInputElement).disabled).toBe(false);
  });

  it('sends only changed fields and switch changes', async () => {
    const calls = show({ autoJoin: false });
    fireEvent.change(screen.getByLabelText('Topic'), { target: { value: ' News ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    fireEvent.click(screen.getByRole('switch', { name: 'Private' }));
    fireEvent.click(screen.getByRole('switch', { name: 'Only admins post' }));
    await waitFor(() => expect(calls.updateChannel).toHaveBeenCalledTimes(3));
    expect(calls.updateChannel.mock.calls).toEqual([
      ['s1', 'c1', { topic: 'News' }],
      ['s1', 'c1', { private: true }],
      ['s1', 'c1', { onlyAdminsPost: true }],
    ]);
  });

  it('shares: makes a link, stops sharing with a receiving space; a receiving space takes the channel out', async () => {
    const calls = show({});
    fireEvent.click(screen.getByRole('button', { name: 'Make a share link' }));
    fireEvent.click(screen.getByRole('button', { name: 'Stop sharing' }));
    await waitFor(() => expect(calls.stopSharing).toHaveBeenCalledWith('s1', 'c1', 's2'));
    expect(calls.shareChannel).toHaveBeenCalledWith('s1', 'c1');
    cleanup();
    const away = show({ spaceId: 's2' }, { share: false, remove: false, changeSwitches: false, edit: false, stopReceiving: true });
    expect(screen.queryByRole('button', { name: 'Delete channel' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Remove from this space' }));
    await waitFor(() => expect(away.stopSharing).toHaveBeenCalledWith('s3', 'c1', 's3'));
  });

  it("offers a member only leaving and the channel's own notifications", async () => {
    const calls = show({}, { edit: false, changeSwitches: false, share: false, remove: false });
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Leave channel', 'Done']);
    expect(screen.getByRole('link', { name: 'Notifications of this channel' }).getAttribute('href')).toBe('/chats/c1/notifications');
    fireEvent.click(screen.getByRole('button', { name: 'Leave channel' }));
    await waitFor(() => expect(calls.leaveChannel).toHaveBeenCalledWith('s1', 'c1'));
  });
});

it.each([
  [true, null],
  [false, ONLY_ADMINS_POST],
])('a channel header says when only admins post (the user may post: %s)', (post, note) => {
  render(<ChannelHeader channel={channelRow('c1', { title: 'notices' }, { post })} topic="" onSettings={() => {}} />);
  expect(screen.getByRole('heading').textContent).toBe('#notices');
  expect(screen.queryByText(ONLY_ADMINS_POST)?.textContent ?? null).toBe(note);
});
