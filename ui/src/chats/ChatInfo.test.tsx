// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import type { ChatInfo as ChatInfoRecord } from '../core/surface.gen';
import type { CoreCall } from './actions';
import { ChatInfo } from './ChatInfo';
import { inviteLink, offers } from './chat-info';

afterEach(cleanup);

const members = [
  { id: 'owner', name: 'Olga Owner', role: 'owner' as const },
  { id: 'me', name: 'Me', role: 'admin' as const },
  { id: 'adam', name: 'Adam Admin', role: 'admin' as const },
  { id: 'mia', name: 'Mia Member', role: 'member' as const },
];
const group = (myRole: ChatInfoRecord['myRole']): ChatInfoRecord => ({ id: 'g1', kind: 'group', title: 'Ropes', members, myRole });

it('offers each action only where the rules allow it', () => {
  const cases: Array<[ChatInfoRecord, { add: boolean; invite: boolean; leave: boolean; removable: string[] }]> = [
    [group('admin'), { add: true, invite: true, leave: true, removable: ['adam', 'mia'] }],
    [group('owner'), { add: true, invite: true, leave: true, removable: ['adam', 'mia'] }],
    [group('member'), { add: false, invite: false, leave: true, removable: [] }],
    [group(null), { add: false, invite: false, leave: true, removable: [] }],
    [{ ...group('owner'), kind: 'direct' }, { add: false, invite: false, leave: false, removable: [] }],
    [{ ...group('member'), canAdd: true }, { add: true, invite: false, leave: true, removable: [] }],
    [{ ...group('admin'), canAdd: false }, { add: false, invite: true, leave: true, removable: ['adam', 'mia'] }],
  ];
  for (const [chat, expected] of cases) {
    const offered = offers(chat, 'me');
    expect({
      add: offered.addPeople,
      invite: offered.inviteLink,
      leave: offered.leave,
      removable: chat.members.filter(offered.remove).map((m) => m.id),
    }).toEqual(expected);
  }
  expect(inviteLink('https://velna.example/', 'abc_1')).toBe('https://velna.example/join/abc_1');
});

function setup(chat = group('admin'), answers: Record<string, unknown> = {}) {
  const call = vi.fn<CoreCall>(async (op) => answers[op] ?? null);
  const copy = vi.fn(async () => undefined);
  const left = vi.fn();
  render(<ChatInfo chat={chat} me="me" origin="https://velna.example" call={call} copy={copy} onLeft={left} />);
  return { call, copy, left };
}

it('removes a member only once confirmed, and leaves the group once confirmed', async () => {
  const { call, left } = setup();
  const list = within(screen.getByRole('list', { name: 'Members' }));
  expect(list.getAllByRole('button', { name: 'Remove' })).toHaveLength(2);
  fireEvent.click(list.getAllByRole('button', { name: 'Remove' })[1]);
  expect(screen.getByRole('alertdialog').textContent).toContain('Remove Mia Member from Ropes?');
  fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
  expect(call).not.toHaveBeenCalled();
  fireEvent.click(list.getAllByRole('button', { name: 'Remove' })[1]);
  fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Remove' }));
  await waitFor(() => expect(call).toHaveBeenCalledWith('removeMember', { chatId: 'g1', userId: 'mia' }));

  fireEvent.click(screen.getByRole('button', { name: 'Leave group' }));
  expect(left).not.toHaveBeenCalled();
  fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Leave' }));
  await waitFor(() => expect(left).toHaveBeenCalled());
  expect(call).toHaveBeenCalledWith('leaveChat', { chatId: 'g1' });
});

it('adds people by address and names those their settings kept out; makes and copies the invite link', async () => {
  const notice = 'Dave Hill could not be added because of their privacy settings. Send them an invite link instead.';
  const { call, copy } = setup(group('admin'), {
    findPeople: [{ id: 'dave', name: 'Dave Hill', avatarUrl: null }],
    addMembers: { skipped: ['dave'], notice },
    createInvite: 'code-1',
  });
  fireEvent.change(screen.getByLabelText('Add by email address'), { target: { value: 'dave@velna.test' } });
  fireEvent.click(screen.getByRole('button', { name: 'Add' }));
  await waitFor(() => expect(screen.getByRole('status').textContent).toBe(notice));
  expect(call).toHaveBeenCalledWith('addMembers', { chatId: 'g1', userIds: ['dave'] });

  expect(screen.queryByRole('button', { name: 'Copy link' })).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: 'Make invite link' }));
  await waitFor(() => expect((screen.getByLabelText('Invite link') as HTMLInputElement).value).toBe('https://velna.example/join/code-1'));
  expect(screen.getByText('Anyone with the link can join this group. Making a new link turns off the old one.')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Copy link' }));
  await waitFor(() => expect(copy).toHaveBeenCalledWith('https://velna.example/join/code-1'));
});

it('shows a member neither adding, removing nor the invite link', () => {
  setup(group('member'));
  expect(screen.queryByRole('button', { name: 'Remove' })).toBeNull();
  expect(screen.queryByLabelText('Add by email address')).toBeNull();
  expect(screen.queryByRole('button', { name: 'Make invite link' })).toBeNull();
  expect(screen.getByRole('button', { name: 'Leave group' })).toBeTruthy();
});
