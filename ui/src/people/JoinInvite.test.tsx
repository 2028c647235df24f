// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import type { CoreCall } from '../chats/actions';
import type { InvitePreview } from '../core/surface.gen';
import { JoinInvite, memberCountText } from './JoinInvite';

afterEach(cleanup);

const preview: InvitePreview = { chatId: 'g1', title: 'Ropes', memberCount: 3, about: 'Saturday climbs', known: false };

function setup(answers: Partial<Record<string, () => Promise<unknown>>>) {
  const call = vi.fn<CoreCall>(async (op) => (answers[op] ? answers[op]!() : null));
  const opened = vi.fn();
  render(<JoinInvite code="abc" call={call} onOpen={opened} />);
  return { call, opened };
}

it('shows the group and joins it', async () => {
  const { call, opened } = setup({ previewInvite: async () => preview, joinInvite: async () => 'g1' });
  await waitFor(() => expect(screen.getByRole('heading').textContent).toBe('Ropes'));
  expect(screen.getByText('3 members')).toBeTruthy();
  expect(screen.getByText('Saturday climbs')).toBeTruthy();
  expect(opened).not.toHaveBeenCalled();
  fireEvent.click(screen.getByRole('button', { name: 'Join group' }));
  await waitFor(() => expect(opened).toHaveBeenCalledWith('g1'));
  expect(call).toHaveBeenCalledWith('joinInvite', { code: 'abc' });
  expect(memberCountText(1)).toBe('1 member');
});

it('opens a group the user is in without joining, and says why a link does not work', async () => {
  const known = setup({ previewInvite: async () => ({ ...preview, known: true }) });
  await waitFor(() => expect(known.opened).toHaveBeenCalledWith('g1'));
  expect(known.call).not.toHaveBeenCalledWith('joinInvite', expect.anything());
  cleanup();
  setup({
    previewInvite: async () => {
      throw new Error('This invite link does not work any more.');
    },
  });
  await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('This invite link does not work any more.'));
  expect(screen.queryByRole('button', { name: 'Join group' })).toBeNull();
});
