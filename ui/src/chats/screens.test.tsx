// @vitest-environment jsdom
import { cleanup, render, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, expect, it, vi } from 'vitest';
import type { ChatViewState } from '../core';
import { fakeCore } from '../testing/fake-core';
import type { ChatViewProps } from './ChatView';
import { ChatScreen } from './screens';

vi.mock('../core', () => import('../testing/fake-core'));
const shown = vi.hoisted(() => ({ props: null as ChatViewProps | null }));
vi.mock('./ChatView', () => ({
  ChatView: (props: ChatViewProps) => {
    shown.props = props;
    return null;
  },
}));

afterEach(() => {
  cleanup();
  fakeCore.reset();
  shown.props = null;
});

const view: ChatViewState = {
  chat: {
    id: 'c1',
    kind: 'group',
    title: 'Climbers',
    members: [
      { id: 'me', name: 'Anna Me' },
      { id: 'u1', name: 'Annika Berg', avatarUrl: null },
      { id: 'u2', name: 'Bo Anders' },
    ],
  },
  messages: [],
  hasOlder: false,
  typing: [],
  stars: [],
};

it("offers the open chat's other members, the emoji table and no channels to the composer", async () => {
  fakeCore.setSession({ state: 'ready', user: { id: 'me' } });
  fakeCore.setSlice('view', 'c1', view);
  render(
    <MemoryRouter>
      <ChatScreen chatId="c1" />
    </MemoryRouter>,
  );
  await waitFor(() => expect(shown.props).not.toBeNull());
  const props = shown.props!;
  expect((await props.searchPeople('an')).map((person) => person.id)).toEqual(['u1', 'u2']);
  expect(await props.searchEmoji('tada')).toEqual([{ shortcode: 'tada', emoji: '🎉' }]);
  expect(await props.searchChannels('gen')).toEqual([]);
});
