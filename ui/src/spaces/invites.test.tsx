// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AcceptShare } from './AcceptShare';
import type { InvitePreview, SharePreview } from './api';
import { InviteSheet } from './InviteSheet';
import { JoinSpace, PasteInvite } from './JoinSpace';

afterEach(cleanup);

const invite: InvitePreview = { id: 's1', name: 'Hill Church', about: 'Sundays at ten', avatarUrl: null, memberCount: 12, member: false, guest: false, channels: [] };

describe('joining a space', () => {
  it('shows the preview first, then joins and opens the space', async () => {
    const api = { previewInvite: vi.fn(async () => invite), joinSpace: vi.fn(async () => ({ id: 's1' })) };
    const onJoined = vi.fn();
    render(<JoinSpace code="k9" api={api} onJoined={onJoined} />);
    expect(await screen.findByRole('heading', { name: 'Hill Church' })).toBeTruthy();
    expect(screen.getByText('Sundays at ten')).toBeTruthy();
    expect(screen.getByText('12 members')).toBeTruthy();
    expect(api.joinSpace).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Join space' }));
    await waitFor(() => expect(onJoined).toHaveBeenCalledWith('s1'));
    expect(api.previewInvite).toHaveBeenCalledWith('k9');
    expect(api.joinSpace).toHaveBeenCalledWith('k9');
  });

  it('opens a space the user is in without joining again, and names the channels of a guest invite', async () => {
    const api = { previewInvite: vi.fn(async () => ({ ...invite, member: true })), joinSpace: vi.fn() };
    const onJoined = vi.fn();
    render(<JoinSpace code="k9" api={api} onJoined={onJoined} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Open space' }));
    expect(onJoined).toHaveBeenCalledWith('s1');
    expect(api.joinSpace).not.toHaveBeenCalled();
    cleanup();
    render(<JoinSpace code="g1" api={{ previewInvite: async () => ({ ...invite, guest: true, channels: ['youth', 'music'] }), joinSpace: vi.fn() }} onJoined={() => {}} />);
    expect(await screen.findByText('You join as a guest, in #youth, #music.')).toBeTruthy();
  });

  it("says the invite does not work, with the service's text", async () => {
    render(<JoinSpace code="old" api={{ previewInvite: () => Promise.reject('This invite has been revoked.'), joinSpace: vi.fn() }} onJoined={() => {}} />);
    expect(await screen.findByRole('heading', { name: 'This invite does not work' })).toBeTruthy();
    expect(screen.getByText('This invite has been revoked.')).toBeTruthy();
  });

  it.each([
    ['https://velna.example/spaces/join/Ab_3?x=1', 'Ab_3'],
    ['Ab_3', 'Ab_3'],
  ])('reads the pasted %j as %j', (pasted, code) => {
    const onCode = vi.fn();
    render(<PasteInvite onCode={onCode} />);
    fireEvent.change(screen.getByLabelText('Invite link or code'), { target: { value: pasted } });
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect(onCode).toHaveBeenCalledWith(code);
  });
});

describe('a shared channel', () => {
  const share: SharePreview = { name: 'youth', private: false, topic: 'Fridays', space: { id: 's2', name: 'Town Club' }, spaces: [{ id: 's1', name: 'Hill Church' }, { id: 's3', name: 'Choir' }] };

  it('is added to the space the user picks', async () => {
    const api = { previewShare: vi.fn(async () => share), acceptShare: vi.fn(async () => ({ id: 'c5' })) };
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
  const api = () => ({
    invite: vi.fn(async () => 'inv1'),
    revokeInvite: vi.fn(async () => null),
    guestInvites: vi.fn(async () => [{ code: 'g1', channels: ['youth'] }]),
    createGuestInvite: vi.fn(async () => 'g2'),
    revokeGuestInvite: vi.fn(async () => null),
  });
  const channels = [
    { id: 'c1', title: 'general' },
    { id: 'c2', title: 'youth' },
  ];

  it('shows the invite and guest links on the origin and copies one', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(<InviteSheet spaceId="s1" origin="https://velna.example" channels={channels} api={api()} onClose={() => {}} />);
    await waitFor(() => expect(screen.getAllByLabelText('Link').map((f) => (f as HTMLInputElement).value)).toEqual(['https://velna.example/spaces/join/inv1', 'https://velna.example/spaces/join/g1']));
    expect(screen.getByText('#youth', { selector: 'span' })).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'Copy' })[0]);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Copied' })).toBeTruthy());
    expect(writeText).toHaveBeenCalledWith('https://velna.example/spaces/join/inv1');
  });

  it('makes a guest link for the chosen channels and revokes the open link for a new one', async () => {
    const calls = api();
    calls.invite.mockResolvedValueOnce('inv1').mockResolvedValueOnce('inv2');
    render(<InviteSheet spaceId="s1" origin="https://velna.example" channels={channels} api={calls} onClose={() => {}} />);
    const make = await screen.findByRole('button', { name: 'Make guest link' });
    expect((make as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByLabelText('#youth'));
    fireEvent.click(make);
    await waitFor(() => expect(calls.createGuestInvite).toHaveBeenCalledWith('s1', ['c2']));
    await waitFor(() => expect(calls.guestInvites).toHaveBeenCalledTimes(2));
    fireEvent.click(screen.getAllByRole('button', { name: 'Revoke' })[0]);
    await waitFor(() => expect((screen.getAllByLabelText('Link')[0] as HTMLInputElement).value).toBe('https://velna.example/spaces/join/inv2'));
    expect(calls.revokeInvite).toHaveBeenCalledWith('s1');
  });
});
