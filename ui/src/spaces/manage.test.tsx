// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Member } from './api';
import { ChannelSettings, type ChannelDetails } from './ChannelSettings';
import { ManageSpace, type ManagedSpace } from './ManageSpace';
import { AddGuests, Members } from './Members';
import { NotificationChoice } from './Notifications';

afterEach(cleanup);

const members: Member[] = [
  { id: 'o', name: 'Olga Owner', avatarUrl: null, role: 'owner' },
  { id: 'a', name: 'Ada Admin', avatarUrl: null, role: 'admin' },
  { id: 'm', name: 'Mo Member', avatarUrl: null, role: 'member' },
  { id: 'g', name: 'Gus Guest', avatarUrl: null, role: 'guest' },
];

const membersApi = () => ({ members: vi.fn(async () => members), setRole: vi.fn(async () => null), removeMember: vi.fn(async () => null) });
const removable = () => screen.queryAllByRole('button', { name: /^Remove / }).map((b) => b.getAttribute('aria-label'));

describe('members', () => {
  it('shows roles by their names and lets an admin manage members and guests, never the owner or another admin', async () => {
    render(<Members spaceId="s1" me={{ id: 'a', role: 'admin' }} api={membersApi()} />);
    await screen.findByText('4 members');
    expect([...document.querySelectorAll('.member-role')].map((role) => role.textContent)).toEqual(['Owner', 'Admin', 'Guest']);
    expect(removable()).toEqual(['Remove Mo Member', 'Remove Gus Guest']);
    expect(screen.getAllByRole('combobox').map((c) => c.getAttribute('aria-label'))).toEqual(['Role of Mo Member']);
  });

  it('lets the owner change an admin, then lists the members again', async () => {
    const api = membersApi();
    render(<Members spaceId="s1" me={{ id: 'o', role: 'owner' }} api={api} />);
    fireEvent.change(await screen.findByLabelText('Role of Ada Admin'), { target: { value: 'member' } });
    await waitFor(() => expect(api.members).toHaveBeenCalledTimes(2));
    expect(api.setRole).toHaveBeenCalledWith('s1', 'a', 'member');
    fireEvent.click(screen.getByRole('button', { name: 'Remove Gus Guest' }));
    await waitFor(() => expect(api.removeMember).toHaveBeenCalledWith('s1', 'g'));
  });

  it('offers a member nothing to change', async () => {
    render(<Members spaceId="s1" me={{ id: 'm', role: 'member' }} api={membersApi()} />);
    await screen.findByText('4 members');
    expect(removable()).toEqual([]);
    expect(screen.queryAllByRole('combobox')).toEqual([]);
  });

  it.each([
    [{ added: 2, skipped: 0 }, 'Added 2 guests.'],
    [{ added: 1, skipped: 1 }, 'Added 1. 1 could not be added because of their privacy settings.'],
  ])('reports adding guests: %j', async (answer, text) => {
    const api = { addGuests: vi.fn(async () => answer) };
    render(<AddGuests spaceId="s1" people={[{ id: 'u1', name: 'Una' }, { id: 'u2', name: 'Vic' }]} channels={[{ id: 'c1', title: 'youth' }]} api={api} />);
    fireEvent.click(screen.getByLabelText('Una'));
    fireEvent.click(screen.getByLabelText('Vic'));
    fireEvent.click(screen.getByLabelText('#youth'));
    fireEvent.click(screen.getByRole('button', { name: 'Add guests' }));
    expect((await screen.findByRole('status')).textContent).toBe(text);
    expect(api.addGuests).toHaveBeenCalledWith('s1', ['u1', 'u2'], ['c1']);
  });
});

describe('space settings', () => {
  const space: ManagedSpace = { id: 's1', name: 'Hill Church', about: '', role: 'owner', admin: true, apps: { tamsel: false }, notifications: { muted_until: null, mentions_only: false } };
  const api = () => ({ updateSpace: vi.fn(async () => null), updateSpaceApps: vi.fn(async () => null), setSpaceNotifications: vi.fn(async () => null), leaveSpace: vi.fn(async () => null) });

  it('tells members that only admins manage the space, and still offers notifications and leaving', () => {
    render(<ManageSpace space={{ ...space, role: 'member', admin: false }} api={api()} onLeft={() => {}} />);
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
    render(<ManageSpace space={{ ...space, role: 'admin' }} api={calls} onLeft={() => {}} />);
    expect((screen.getByRole('switch', { name: 'Tamsel' }) as HTMLInputElement).checked).toBe(false);
    fireEvent.click(screen.getByRole('switch', { name: 'Ostrune' }));
    expect(calls.updateSpaceApps).toHaveBeenCalledWith('s1', { ostrune: false });
    fireEvent.change(screen.getByLabelText('About'), { target: { value: ' Sundays ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Saved.')).toBeTruthy();
    expect(calls.updateSpace).toHaveBeenCalledWith('s1', { name: 'Hill Church', about: 'Sundays' });
  });

  it('sends the notification choices', async () => {
    const save = vi.fn(async () => null);
    const now = new Date('2026-05-01T10:00:00Z');
    render(<NotificationChoice settings={{ muted_until: null, mentions_only: false }} save={save} now={now} />);
    expect((screen.getByLabelText('All messages') as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByLabelText('Mentions only'));
    expect(save).toHaveBeenLastCalledWith({ muted_until: null, mentions_only: true });
    fireEvent.change(screen.getByLabelText('Mute for'), { target: { value: '2' } });
    await act(async () => fireEvent.click(screen.getByLabelText('Mute')));
    expect(save).toHaveBeenLastCalledWith({ muted_until: '9999-12-31T23:59:59Z' });
  });
});

describe('channel settings', () => {
  const channel: ChannelDetails = {
    id: 'c1',
    spaceId: 's1',
    title: 'general',
    topic: '',
    private: false,
    everyone: true,
    announcement: false,
    home: true,
    sharedWith: [{ id: 's2', name: 'Town Club' }],
    shareCode: null,
    canEdit: true,
    admin: true,
    deleteLocked: true,
  };
  const api = () => ({
    updateChannel: vi.fn(async () => null),
    leaveChannel: vi.fn(async () => null),
    deleteChannel: vi.fn(async () => null),
    shareChannel: vi.fn(async () => null),
    revokeShare: vi.fn(async () => null),
    stopSharing: vi.fn(async () => null),
  });
  const show = (patch: Partial<ChannelDetails>, calls = api()) => {
    render(<ChannelSettings channel={{ ...channel, ...patch }} origin="https://velna.example" api={calls} onGone={() => {}} onClose={() => {}} />);
    return calls;
  };

  it("cannot delete the space's only own channel, and locks private while everyone joins", () => {
    show({});
    expect((screen.getByRole('button', { name: 'Delete channel' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('switch', { name: 'Private' }) as HTMLInputElement).disabled).toBe(true);
  });

  it('sends only changed fields and switch changes', async () => {
    const calls = show({ deleteLocked: false, everyone: false });
    fireEvent.change(screen.getByLabelText('Topic'), { target: { value: ' News ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    fireEvent.click(screen.getByRole('switch', { name: 'Private' }));
    await waitFor(() => expect(calls.updateChannel).toHaveBeenCalledTimes(2));
    expect(calls.updateChannel.mock.calls).toEqual([
      ['s1', 'c1', { topic: 'News' }],
      ['s1', 'c1', { private: true }],
    ]);
  });

  it('stops sharing with a receiving space, and lets a receiving space take the channel out', async () => {
    const calls = show({});
    fireEvent.click(screen.getByRole('button', { name: 'Stop sharing' }));
    await waitFor(() => expect(calls.stopSharing).toHaveBeenCalledWith('s1', 'c1', 's2'));
    cleanup();
    const away = show({ home: false, spaceId: 's2' });
    expect(screen.queryByRole('button', { name: 'Delete channel' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Remove from this space' }));
    await waitFor(() => expect(away.stopSharing).toHaveBeenCalledWith('s2', 'c1', 's2'));
  });

  it('offers a member only leaving', () => {
    show({ admin: false, canEdit: false });
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Leave channel', 'Done']);
  });
});
