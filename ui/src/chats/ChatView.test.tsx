// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { ChatViewState, DisplayMessage, MentionName } from '../core/surface.gen';
import { longHistory, sampleGroup } from '../messages/fixtures';
import { coreParse } from '../testing/core_dialect';
import { fakeCore } from '../testing/fake-core';
import { preparedAttachment } from '../media/fixtures';
import { memorySpool } from '../testing/memory-spool';
import { chatActions, type CoreCall } from './actions';
import { ChatView, ONLY_ADMINS_POST, type ChatViewProps } from './ChatView';

vi.mock('../core', () => import('../testing/fake-core'));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect(0, 0, 0, 0);
Element.prototype.getClientRects = () => [] as unknown as DOMRectList;

let root: Root;
let container: HTMLElement;
beforeEach(() => {
  vi.spyOn(document, 'hasFocus').mockReturnValue(true);
  container = document.body.appendChild(document.createElement('div'));
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.restoreAllMocks();
  fakeCore.reset();
});

function setup() {
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    checkSize: () => ({ ratio: 0.1, tooLong: false, nearLimit: false, message: '' }),
    parseBody: (args) => coreParse(args.body as string, args.format as 'md' | null, args.mentions as MentionName[]),
    send: () => 'sent',
  };
  const call = vi.fn<CoreCall>(async (op, args) => answers[op]?.(args) ?? null);
  const state: ChatViewState = { chat: sampleGroup, messages: longHistory(3), hasOlder: true, typing: [], stars: [] };
  const spool = memorySpool();
  const base: ChatViewProps = {
    state,
    me: 'me',
    actions: chatActions(call, 'c1'),
    draft: null,
    spool: spool.store,
    onOpenThread: () => undefined,
    onOpenLink: () => undefined,
    searchPeople: async () => [],
    searchChannels: async () => [],
    searchEmoji: async () => [],
  };
  const render = async (props: Partial<ChatViewProps> = {}) => {
    await act(async () => {
      root.render(<ChatView {...base} {...props} />);
      // The editor loads lazily; let that settle inside act.
      await import('../composer/Composer');
    });
  };
  const calls = (op: string) => call.mock.calls.filter(([name]) => name === op);
  return { call, state, render, calls, spool };
}

it('marks the chat read on open and on newer messages, but not after it was marked unread', async () => {
  const { state, render, calls } = setup();
  await render();
  expect(calls('markRead')).toEqual([['markRead', { chatId: 'c1' }]]);
  await render({ markedUnread: true });
  await act(async () => window.dispatchEvent(new Event('focus')));
  expect(calls('markRead')).toHaveLength(1);
  await render({ markedUnread: true, state: { ...state, messages: longHistory(4) } });
  expect(calls('markRead')).toHaveLength(2);
});

it('sends a failed message again from its Retry button', async () => {
  // jsdom has no layout: give the list a window-sized box so its rows mount.
  vi.spyOn(Element.prototype, 'clientHeight', 'get').mockReturnValue(600);
  vi.spyOn(Element.prototype, 'clientWidth', 'get').mockReturnValue(800);
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(40);
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue(new DOMRect(0, 0, 800, 40));
  const { state, render, calls } = setup();
  const last = state.messages[state.messages.length - 1];
  const failed: DisplayMessage = { ...last, id: 'local:x1', clientId: 'x1', senderId: 'me', seq: 0, status: 'failed', reactions: {} };
  await render({ state: { ...state, messages: [...state.messages, failed] } });
  const retry = container.querySelectorAll<HTMLButtonElement>('button.retry');
  expect(retry).toHaveLength(1);
  await act(async () => retry[0].click());
  expect(calls('retry')).toEqual([['retry', { chatId: 'c1', clientId: 'x1', threadRoot: null }]]);
});

it('loads the draft as the core parses it, sends the composer value as text content and keeps drafts through the core', async () => {
  const { render, calls } = setup();
  await render({ draft: { body: '*hi*', format: 'md', mentions: [] } });
  await vi.waitFor(() => expect(container.querySelector('.composer-editor strong')?.textContent).toBe('hi'));
  expect(calls('parseBody')).toEqual([['parseBody', { body: '*hi*', format: 'md', mentions: [] }]]);
  const editor = container.querySelector<HTMLElement>('.composer-editor')!;
  await act(async () => {
    editor.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  });
  expect(calls('send')).toEqual([
    ['send', { chatId: 'c1', content: { type: 'text', body: '*hi*', format: 'md' }, threadRoot: null, mentions: [] }],
  ]);
  expect(calls('setDraft').at(-1)).toEqual(['setDraft', { chatId: 'c1', value: null }]);
});

it('takes files dropped on the conversation or the composer, or pasted into it, into the tray once each', async () => {
  const { render, spool } = setup();
  fakeCore.answer('prepareAttachment', async (args) => preparedAttachment({ id: `p-${args.name}`, name: args.name }));
  await render();
  const carrying = (name: string) => {
    const file = new File(['x'], name, { type: 'text/plain' });
    return { files: [file], types: ['Files'], getData: () => '', dropEffect: 'none' };
  };
  const fire = async (target: Element, type: string, data: ReturnType<typeof carrying>, field = 'dataTransfer') => {
    const event = new Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(event, field, { value: data });
    await act(async () => void target.dispatchEvent(event));
    return event;
  };
  const list = container.querySelector('.message-list')!;
  expect((await fire(list, 'dragover', carrying('over.txt'))).defaultPrevented).toBe(true);
  await fire(list, 'drop', carrying('on-list.txt'));
  const editor = container.querySelector('.composer-editor')!;
  // jsdom places nothing: tell ProseMirror the drop landed in the editor's paragraph.
  const paragraph = editor.firstChild!;
  document.elementFromPoint = () => paragraph as Element;
  Object.assign(document, { caretPositionFromPoint: () => ({ offsetNode: paragraph, offset: 0 }) });
  await fire(editor, 'drop', carrying('on-composer.txt'));
  await fire(editor, 'paste', carrying('pasted.txt'), 'clipboardData');
  const names = fakeCore.callsOf('prepareAttachment').map((args) => args.name);
  expect(names).toEqual(['on-list.txt', 'on-composer.txt', 'pasted.txt']);
  expect(spool.files.size).toBe(3);
  expect([...container.querySelectorAll('.tray-name')].map((el) => el.textContent)).toEqual(names);
});

it('shows why there is no composer where only admins post', async () => {
  const { render } = setup();
  await render({ state: { ...setup().state, chat: { ...sampleGroup, kind: 'channel', canPost: false } } });
  expect(container.querySelector('[role="note"]')?.textContent).toBe(ONLY_ADMINS_POST);
  expect(container.querySelector('.composer-editor')).toBeNull();
  expect(container.querySelector('input[type=file]')).toBeNull();
  await render({ state: { ...setup().state, chat: { ...sampleGroup, kind: 'channel', canPost: true } } });
  await vi.waitFor(() => expect(container.querySelector('.composer-editor')).not.toBeNull());
});

it('offers the microphone only while the composer is empty and nothing is attached', async () => {
  const { render } = setup();
  fakeCore.answer('prepareAttachment', async (args) => preparedAttachment({ id: `p-${args.name}`, name: args.name }));
  const mic = () => container.querySelector('[aria-label="Record a voice message"]');
  await render({ draft: { body: '*hi*', format: 'md', mentions: [] } });
  await vi.waitFor(() => expect(container.querySelector('.composer-editor strong')?.textContent).toBe('hi'));
  expect(mic()).toBeNull();
  // Another chat, without a draft.
  await render({ state: { ...setup().state, chat: { ...sampleGroup, id: 'c2' } }, draft: null });
  expect(mic()).not.toBeNull();
  const input = container.querySelector<HTMLInputElement>('input[type=file]')!;
  Object.defineProperty(input, 'files', { configurable: true, value: [new File(['x'], 'notes.txt', { type: 'text/plain' })] });
  await act(async () => void input.dispatchEvent(new Event('change', { bubbles: true })));
  expect(mic()).toBeNull();
  await act(async () => (container.querySelector('[aria-label="Remove notes.txt"]') as HTMLButtonElement).click());
  expect(mic()).not.toBeNull();
});
