// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AcceptShare } from './AcceptShare';
import type { SharePreview, SpaceInvitePreview } from '../core';
import { InviteSheet } from './InviteSheet';
import { JoinSpace, PasteInvite } from './JoinSpace';

afterEach(cleanup);

const invite: SpaceInvitePreview = { id: 's1', name: 'Hill Church', about: 'Sundays at ten', avatarUrl: null, memberCount: 12, member: false, guest: false, channels: [] };

describe('joining a space', () => {
  it('shows the preview first, then joins and opens the space', async () => {
    const api = { previewSpaceInvite: vi.fn(async () => invite), joinSpace: vi.fn(async () => 's1') };
    const onJoined = vi.fn();
    render(<JoinSpace invite="k9" api={api} onJoined={onJoined} />);
    expect(await screen.findByRole('heading', { name: 'Hill Church' })).toBeTruthy();
    expect(screen.getByText('Sundays at ten')).toBeTruthy();
    expect(screen.getByText('12 members')).toBeTruthy();
    expect(api.joinSpace).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Join space' }));
    await waitFor(() => expect(onJoined).toHaveBeenCalledWith('s1'));
    expect(api.previewSpaceInvite).toHaveBeenCalledWith('k9');
    expect(api.joinSpace).toHaveBeenCalledWith('k9');
  });

  it('opens a space the user is in without joining again, and names the channels of a guest invite', async () => {
    const api = { previewSpaceInvite: vi.fn(async () => ({ ...invite, member: true })), joinSpace: vi.fn() };
    const onJoined = vi.fn();
    render(<JoinSpace invite="k9" api={api} onJoined={onJoined} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Open space' }));
    expect(onJoined).toHaveBeenCalledWith('s1');
    expect(api.joinSpace).not.toHaveBeenCalled();
    cleanup();
    render(<JoinSpace invite="g1" api={{ previewSpaceInvite: async () => ({ ...invite, guest: true, channels: ['youth', 'music'] }), joinSpace: vi.fn() }} onJoined={() => {}} />);
    expect(await screen.findByText('You join as a guest, in #youth, #music.')).toBeTruthy();
  });

  it("says the invite does not work, with the service's text", async () => {
    render(<JoinSpace invite="old" api={{ previewSpaceInvite: () => Promise.reject('This invite has been revoked.'), joinSpace: vi.fn() }} onJoined={() => {}} />);
    expect(await screen.findByRole('heading', { name: 'This invite does not work' })).toBeTruthy();
    expect(screen.getByText('This invite has been revoked.')).toBeTruthy();
  });

  it('hands a pasted link on as given, trimmed, and asks for one when the field is blank', () => {
    const onInvite = vi.fn();
    render(<PasteInvite onInvite={onInvite} />);
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect(screen.getByRole('alert').textContent).toBe('Paste an invite link or code.');
    fireEvent.change(screen.getByLabelText('Invite link or code'), { target: { value: ' https://velna.example/spaces/join/Ab_3 ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect(onInvite).toHaveBeenCalledWith('https://velna.example/spaces/join/Ab_3');
  });
});

describe('a shared channel', () => {
  const share: SharePreview = { name: 'youth', private: false, topic: 'Fridays', space: { id: 's2', name: 'Town Club' }, spaceAvatarUrl: null, spaces: [{ id: 's1', name: 'Hill Church' }, { id: 's3', name: 'Choir' }] };

  it('is added to the space the user picks', async () => {
    const api = { previewShare: vi.fn(async () => share), acceptShare: vi.fn(async () => 'c5') };
    const onAdded = vi.fn();
    render(<AcceptShare code="sh1" api={api} onAdded={onAdded} />);
    expect(await screen.findByText('Shared by Town Club')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Add to'), { target: { value: 's3' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add channel' }));
    await waitFor(() => expect(onAdded).toHaveBeenCalledWith('s3', 'c5'));
    expect(api.acceptShare).toHaveBeenCalledWith('sh1', 's3');
  });

  it('is not offered to someone who administers no space', async () => {
    render(<AcceptShare code="sh1" api={{ previewShare: async () => ({ ...share, spaces: [] }), acceptShare: vi.fn() }} onAdded={() => {}} />);
    expect(await screen.findByText('A shared channel can be added only to a space you manage.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Add channel' })).toBeNull();
  });

  it("says a used link does not work, with the service's text", async () => {
    render(<AcceptShare code="sh1" api={{ previewShare: () => Promise.reject('This link was used.'), acceptShare: vi.fn() }} onAdded={() => {}} />);
    expect(await screen.findByRole('heading', { name: 'This link does not work' })).toBeTruthy();
    expect(screen.getByText('This link was used.')).toBeTruthy();
  });
});

describe('invite links', () => {
  const link = (code: string) => ({ code, link: `https://velna.example/spaces/join/${code}` });
  const api = () => ({
    spaceInvite: vi.fn(async () => link('inv1')),
    revokeSpaceInvite: vi.fn(async () => null),
    guestInvites: vi.fn(async () => [{ ...link('g1'), channels: ['youth'] }]),
    createGuestInvite: vi.fn(async () => link('g2')),
    revokeGuestInvite: vi.fn(async () => null),
  });
  const channels = [
    { id: 'c1', title: 'general' },
    { id: 'c2', title: 'youth' },
  ];

  it('shows the invite and guest links the core makes and copies one', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(<InviteSheet spaceId="s1" channels={channels} api={api()} onClose={() => {}} />);
    await waitFor(() => expect(screen.getAllByLabelText(/link$/).map((f) => (f as HTMLInputElement).value)).toEqual(['https://velna.example/spaces/join/inv1', 'https://velna.example/spaces/join/g1']));
    expect(screen.getByText('#youth', { selector: 'span' })).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'Copy' })[0]);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Copied' })).toBeTruthy());
    expect(writeText).toHaveBeenCalledWith('https://velna.example/spaces/join/inv1');
  });

  it('makes a guest link for the chosen channels and revokes the open link for a new one', async () => {
    const calls = api();
    calls.spaceInvite.mockResolvedValueOnce(link('inv1')).mockResolvedValueOnce(link('inv2'));
    render(<InviteSheet spaceId="s1" channels={channels} api={calls} onClose={() => {}} />);
    const make = await screen.findByRole('button', { name: 'Make guest link' });
    expect((make as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByLabelText('#youth'));
    fireEvent.click(make);
    await waitFor(() => expect(calls.createGuestInvite).toHaveBeenCalledWith('s1', ['c2']));
    await waitFor(() => expect(calls.guestInvites).toHaveBeenCalledTimes(2));
    fireEvent.click(screen.getAllByRole('button', { name: 'Revoke' })[0]);
    await waitFor(() => expect((screen.getByLabelText('Invite link') as HTMLInputElement).value).toBe('https://velna.example/spaces/join/inv2'));
    expect(calls.revokeSpaceInvite).toHaveBeenCalledWith('s1');
  });
});
