// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, expect, it, vi } from 'vitest';
import type { ChatViewProps } from '../chats/ChatView';
import type { ThreadViewState } from '../core/surface.gen';
import { longHistory, sampleGroup } from '../messages/fixtures';
import { fakeCore } from '../testing/fake-core';
import { ThreadPane } from './ThreadPane';
import { threadConversation } from './thread-view';

vi.mock('../core', () => import('../testing/fake-core'));
const shown = vi.hoisted(() => ({ props: null as ChatViewProps | null }));
vi.mock('../chats/ChatView', () => ({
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

const [root, ...replies] = longHistory(4);

function Where() {
  const { pathname, search } = useLocation();
  return <p data-testid="where">{pathname + search}</p>;
}
const thread: ThreadViewState = { chat: sampleGroup, root, messages: replies, hasOlder: true };

it('puts the root above its replies, and shows the replies alone while the root is not loaded', () => {
  expect(threadConversation(thread).messages.map((m) => m.id)).toEqual([root.id, ...replies.map((m) => m.id)]);
  expect(threadConversation({ ...thread, root: null }).messages.map((m) => m.id)).toEqual(replies.map((m) => m.id));
  expect(threadConversation(thread)).toMatchObject({ chat: sampleGroup, hasOlder: true, typing: [], stars: [] });
});

it('opens the thread, sends and pages within it, keeps the chat draft alone and closes back to the chat', async () => {
  fakeCore.setSession({ state: 'ready', user: { id: 'me' } });
  render(
    <MemoryRouter initialEntries={['/chats/c1?thread=r1']}>
      <Routes>
        <Route
          path="/chats/:id"
          element={
            <>
              <ThreadPane chatId="c1" rootId="r1" closeTo="/chats/c1" />
              <Where />
            </>
          }
        />
      </Routes>
    </MemoryRouter>,
  );
  expect(fakeCore.callsOf('openThread')).toEqual([{ chatId: 'c1', rootId: 'r1' }]);
  // Nothing to show until the thread is loaded.
  expect(shown.props).toBeNull();
  fakeCore.setSlice('thread', 'r1', thread);
  await waitFor(() => expect(shown.props).not.toBeNull());
  const props = shown.props!;
  expect(props.inThread).toBe(true);
  expect(props.threadRoot).toBe('r1');
  expect(props.state.messages[0].id).toBe(root.id);

  await props.actions.loadOlder();
  expect(fakeCore.callsOf('loadOlder')).toEqual([{ chatId: 'c1', rootId: 'r1' }]);
  await props.actions.send({ body: 'in the thread', mentions: [] });
  expect(fakeCore.callsOf('send')).toEqual([
    { chatId: 'c1', content: { type: 'text', body: 'in the thread' }, threadRoot: 'r1', mentions: [] },
  ]);
  await props.actions.setDraft({ body: 'half', mentions: [] });
  expect(fakeCore.callsOf('setDraft')).toEqual([]);

  expect(screen.getByTestId('where').textContent).toBe('/chats/c1?thread=r1');
  fireEvent.click(screen.getByRole('button', { name: 'Close thread' }));
  await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/chats/c1'));
});
