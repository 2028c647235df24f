// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import type { CoreCall } from '../chats/actions';
import type { Person } from '../core/surface.gen';
import { NewChat } from './NewChat';
import { startCall, withPeople } from './new-chat';

afterEach(cleanup);

const bob: Person = { id: 'bob', name: 'Bob Stone', avatarUrl: null };
const carol: Person = { id: 'carol', name: 'Carol Vale', avatarUrl: null };
const dave: Person = { id: 'dave', name: 'Dave Hill', avatarUrl: null };

it('starts a direct chat with one person and a group with several, named as written or by the people', () => {
  expect(startCall([], 'x')).toBeNull();
  expect(startCall([bob], 'ignored')).toEqual({ op: 'createDirect', args: { userId: 'bob' } });
  expect(startCall([bob, carol], '  ')).toEqual({ op: 'createGroup', args: { title: 'Bob Stone, Carol Vale', userIds: ['bob', 'carol'] } });
  expect(startCall([bob, carol], ' Ropes ')).toEqual({ op: 'createGroup', args: { title: 'Ropes', userIds: ['bob', 'carol'] } });
  expect((startCall([bob, carol], 'é'.repeat(100))!.args.title as string).length).toBe(80);
  expect(withPeople([bob, carol], [carol, dave, dave])).toEqual([bob, carol, dave]);
});

function setup(found: Record<string, Person[]> = {}) {
  const call = vi.fn<CoreCall>(async (op, args) => {
    if (op === 'knownPeople') return [bob, carol];
    if (op === 'findPeople') return found[args.email as string] ?? [];
    if (op === 'createDirect' || op === 'createGroup') return 'new-chat';
    return null;
  });
  const started = vi.fn();
  const cancelled = vi.fn();
  render(<NewChat call={call} onStarted={started} onCancel={cancelled} />);
  return { call, started, cancelled };
}

it('offers the people of the chats, and starts a group of those picked and one found by address', async () => {
  const { call, started } = setup({ 'dave@velna.test': [dave] });
  await waitFor(() => expect(screen.getByLabelText('Carol Vale')).toBeTruthy());
  const start = screen.getByRole('button', { name: 'Start chat' }) as HTMLButtonElement;
  expect(start.disabled).toBe(true);
  fireEvent.click(screen.getByLabelText('Carol Vale'));
  expect(start.disabled).toBe(false);

  fireEvent.change(screen.getByLabelText('Email address'), { target: { value: 'nobody@velna.test' } });
  fireEvent.click(screen.getByRole('button', { name: 'Find' }));
  await waitFor(() => expect(screen.getByRole('status').textContent).toBe('No one uses nobody@velna.test on Velna.'));
  fireEvent.change(screen.getByLabelText('Email address'), { target: { value: 'dave@velna.test' } });
  fireEvent.click(screen.getByRole('button', { name: 'Find' }));
  await waitFor(() => expect((screen.getByLabelText('Dave Hill') as HTMLInputElement).checked).toBe(true));

  fireEvent.change(screen.getByLabelText('Group name'), { target: { value: 'Ropes' } });
  fireEvent.click(screen.getByRole('button', { name: 'Start group' }));
  await waitFor(() => expect(started).toHaveBeenCalledWith('new-chat'));
  expect(call.mock.calls.find(([op]) => op === 'createGroup')).toEqual(['createGroup', { title: 'Ropes', userIds: ['carol', 'dave'] }]);
});

it('starts a direct chat with the one person picked, and says why when the service refuses', async () => {
  const { call, started } = setup();
  await waitFor(() => expect(screen.getByLabelText('Bob Stone')).toBeTruthy());
  fireEvent.click(screen.getByLabelText('Bob Stone'));
  call.mockImplementationOnce(async () => {
    throw new Error('You cannot message this person.');
  });
  fireEvent.click(screen.getByRole('button', { name: 'Start chat' }));
  await waitFor(() => expect(screen.getByRole('status').textContent).toBe('You cannot message this person.'));
  expect(started).not.toHaveBeenCalled();
  fireEvent.click(screen.getByRole('button', { name: 'Start chat' }));
  await waitFor(() => expect(started).toHaveBeenCalledWith('new-chat'));
  expect(call).toHaveBeenLastCalledWith('createDirect', { userId: 'bob' });
});
