// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter, useNavigate } from 'react-router';
import type { DisplayMessage, IncomingMessage, NotifyState } from '../core';
import { BannerProvider } from '../shell/banner';
import { fakeCore } from '../testing/fake-core';
import { NotifyWatcher } from './NotifyWatcher';
import type { Player } from './player';
import { createSoundGate, type SoundGate } from './rules';

vi.mock('../core', () => import('../testing/fake-core'));

let played: string[] = [];
const player: Player = { play: (name) => void played.push(name), preview: () => () => {}, unlockOn: () => () => {} };
let gate: SoundGate;
let hidden = false;
let focused = true;
let go: (to: string) => void = () => {};

function Navigator() {
  const navigate = useNavigate();
  go = (to) => navigate(to);
  return null;
}

const settings = { text: true, sounds: true, messageTone: 'velna', ringTone: 'velna' };
const state = (patch: Partial<NotifyState> = {}): NotifyState => ({ titleCount: 0, settings, quietHours: null, incoming: null, ...patch });
let serial = 10;
const message = (chatId: string, patch: Partial<IncomingMessage> = {}): IncomingMessage => ({
  serial: ++serial,
  chatId,
  messageId: `m${serial}`,
  seq: serial,
  title: `Chat ${chatId}`,
  body: 'Ada: hello',
  route: `/m/${chatId}/m${serial}`,
  tone: 'velna',
  archived: false,
  callEvent: false,
  ...patch,
});
const arrive = (incoming: IncomingMessage, patch: Partial<NotifyState> = {}) => act(async () => fakeCore.setSlice('notify', null, state({ incoming, ...patch })));

function start(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <BannerProvider>
        <Navigator />
        <NotifyWatcher player={player} gate={gate} />
      </BannerProvider>
    </MemoryRouter>,
  );
  act(() => fakeCore.setSlice('notify', null, state()));
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-02T10:00:00Z'));
  fakeCore.reset();
  fakeCore.setSession({ state: 'ready', user: { id: 'me' } });
  played = [];
  hidden = false;
  focused = true;
  gate = createSoundGate();
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('message sounds', () => {
  it('the message found when watching begins makes no sound', async () => {
    render(
      <MemoryRouter initialEntries={['/you']}>
        <BannerProvider>
          <NotifyWatcher player={player} gate={gate} />
        </BannerProvider>
      </MemoryRouter>,
    );
    await arrive(message('c1'));
    expect(played).toEqual([]);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('two messages 0.5 s apart in different chats make one sound', async () => {
    start('/you');
    await arrive(message('c1'));
    act(() => vi.advanceTimersByTime(500));
    await arrive(message('c2'));
    expect(played).toEqual(['message']);
    act(() => vi.advanceTimersByTime(700));
    await arrive(message('c3'));
    expect(played).toEqual(['message', 'message']);
  });

  it.each([
    ['the chat open and focused plays tick', '/chats/c1', {}, ['tick']],
    ['a channel open in its space plays tick', '/spaces/s1/c1', {}, ['tick']],
    ['another chat open plays the tone', '/chats/c2', {}, ['message']],
    ['the chat tone picks the recipe', '/chats/c2', { tone: 'glass' }, ['velna_tone_glass']],
    ['an unknown tone plays the default', '/chats/c2', { tone: 'kazoo' }, ['message']],
    ['tone none is silent', '/chats/c2', { tone: 'none' }, []],
    ['tone none is silent even on the open chat', '/chats/c1', { tone: 'none' }, []],
    ['a call event makes no sound', '/chats/c2', { callEvent: true }, []],
  ] as Array<[string, string, Partial<IncomingMessage>, string[]]>)('%s', async (_, path, patch, sounds) => {
    start(path);
    await arrive(message('c1', patch));
    expect(played).toEqual(sounds);
  });

  it.each([
    ['hidden', () => void (hidden = true)],
    ['unfocused', () => void (focused = false)],
  ])('nothing plays while the page is %s', async (_, away) => {
    start('/chats/c1');
    away();
    await arrive(message('c1'));
    await arrive(message('c2'));
    expect(played).toEqual([]);
  });

  it('nothing plays with sounds off', async () => {
    start('/chats/c2');
    await arrive(message('c1'), { settings: { ...settings, sounds: false } });
    expect(played).toEqual([]);
  });

  it('nothing plays during a call and for 5 s after it', async () => {
    start('/you');
    gate.setCallBusy(true);
    await arrive(message('c1'));
    act(() => vi.advanceTimersByTime(60_000));
    gate.setCallBusy(false);
    act(() => vi.advanceTimersByTime(4999));
    await arrive(message('c1'));
    expect(played).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    await arrive(message('c1'));
    expect(played).toEqual(['message']);
  });
});

describe('banners', () => {
  it.each([
    ['the chat list', '/chats', 'c1', false],
    ['that chat', '/chats/c1', 'c1', false],
    ['that channel in its space', '/spaces/s1/c1', 'c1', false],
    ['another chat', '/chats/c2', 'c1', true],
    ['another channel', '/spaces/s1/c2', 'c1', true],
    ['a space page named like the chat', '/spaces/s1/members', 'members', true],
    ['settings', '/you', 'c1', true],
    ['a message of another chat', '/m/c2/m1', 'c1', true],
  ])('on %s: banner %s', async (_, path, chatId, shown) => {
    start(path);
    await arrive(message(chatId));
    expect(screen.queryByText(`Chat ${chatId}`) !== null).toBe(shown);
  });

  it.each([
    ['hidden', () => void (hidden = true)],
    ['unfocused', () => void (focused = false)],
  ])('none while the page is %s: the host notifies', async (_, away) => {
    start('/chats/c2');
    away();
    await arrive(message('c1'));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('never for an archived chat, which still sounds', async () => {
    start('/chats/c2');
    await arrive(message('c1', { archived: true }));
    expect(screen.queryByRole('status')).toBeNull();
    expect(played).toEqual(['message']);
  });

  it('shows the title and body and opens the message route when clicked', async () => {
    start('/you');
    const incoming = message('c1', { title: 'Team', body: 'Ada: lunch?' });
    await arrive(incoming);
    expect(screen.getByText('Ada: lunch?')).toBeTruthy();
    const link = screen.getByRole('link');
    expect(link.getAttribute('href')).toBe(incoming.route);
    fireEvent.click(link);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('a newer banner replaces the shown one', async () => {
    start('/you');
    await arrive(message('c1'));
    await arrive(message('c2'));
    expect(screen.getAllByRole('status')).toHaveLength(1);
    expect(screen.queryByText('Chat c1')).toBeNull();
    expect(screen.getByText('Chat c2')).toBeTruthy();
  });

  it('goes as soon as the route shows its chat, and stays on other routes', async () => {
    start('/you');
    await arrive(message('c1'));
    act(() => go('/chats/c2'));
    expect(screen.getByText('Chat c1')).toBeTruthy();
    act(() => go('/chats/c1'));
    expect(screen.queryByText('Chat c1')).toBeNull();
  });
});

describe('window title', () => {
  it.each([
    [0, 'Velna'],
    [1, '(1) Velna'],
    [99, '(99) Velna'],
    [100, '(99+) Velna'],
    [150, '(99+) Velna'],
  ])('%i unread reads %s', (count, title) => {
    start('/you');
    act(() => fakeCore.setSlice('notify', null, state({ titleCount: count })));
    expect(document.title).toBe(title);
  });

  it('goes back to the product name when watching stops', async () => {
    start('/you');
    act(() => fakeCore.setSlice('notify', null, state({ titleCount: 3 })));
    cleanup();
    expect(document.title).toBe('Velna');
  });
});

describe('sent sound', () => {
  const row = (status: DisplayMessage['status'], patch: Partial<DisplayMessage> = {}): DisplayMessage => ({
    id: 'local-1',
    clientId: 'k1',
    chatId: 'c1',
    senderId: 'me',
    createdAt: '2026-03-02T10:00:00Z',
    seq: 0,
    kind: 'message',
    content: { type: 'text', body: 'hi' },
    status,
    ...patch,
  });
  const view = (...messages: DisplayMessage[]) =>
    fakeCore.setSlice('view', 'c1', { chat: { id: 'c1', kind: 'direct', title: 'Ada', members: [] }, messages, hasOlder: false, typing: [], stars: [] });
  const show = (...messages: DisplayMessage[]) => act(async () => view(...messages));

  it('plays once when an own message leaves sending', async () => {
    start('/chats/c1');
    await show(row('sending'));
    expect(played).toEqual([]);
    await show(row('sent', { id: 'srv-1', seq: 4 }));
    await show(row('delivered', { id: 'srv-1', seq: 4 }));
    expect(played).toEqual(['sent']);
  });

  it.each([
    ['another chat', '/chats/c1', 'c2', ['message']],
    ['the chat on screen', '/chats/c1', 'c1', ['tick']],
  ])('an incoming message in %s wins over sent in the same change', async (_, path, chatId, sounds) => {
    start(path);
    await show(row('sending'));
    await act(async () => {
      view(row('sent'));
      fakeCore.setSlice('notify', null, state({ incoming: message(chatId) }));
    });
    expect(played).toEqual(sounds);
  });

  it.each([
    ['it failed', () => show(row('failed'))],
    ['it was never seen sending', () => show(row('sent', { clientId: 'k2' }))],
    ['the page is hidden', () => ((hidden = true), show(row('sent')))],
    ['it is someone else', async () => (await show(row('sending', { clientId: 'k3', senderId: 'ada' })), await show(row('sent', { clientId: 'k3', senderId: 'ada' })))],
    ['sounds are off', async () => (act(() => fakeCore.setSlice('notify', null, state({ settings: { ...settings, sounds: false } }))), await show(row('sent')))],
  ])('stays quiet when %s', async (_, then) => {
    start('/chats/c1');
    await show(row('sending'));
    await then();
    expect(played).toEqual([]);
  });
});
