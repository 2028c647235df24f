import { describe, expect, it } from 'vitest';
import { buildMessageList, type ListInput, type ListItem } from './build_list';
import type { ChatInfo, Content, DisplayMessage } from '../core/surface.gen';

const NOW = new Date(2026, 5, 10, 12, 0);
const at = (day: number, hour = 9, month = 5, year = 2026) => new Date(year, month, day, hour, 5).toISOString();

const group: ChatInfo = {
  id: 'c1',
  kind: 'group',
  title: 'Walkers',
  members: [
    { id: 'me', name: 'Mara Quill' },
    { id: 'ana', name: 'Ana Bell', avatarUrl: 'velna-media://a' },
    { id: 'gus', name: 'Gus Orr', guest: true },
  ],
};

let counter = 0;
function msg(partial: Partial<DisplayMessage> & { content?: Content | null }): DisplayMessage {
  counter++;
  return {
    id: `m${counter}`,
    clientId: null,
    chatId: 'c1',
    senderId: 'ana',
    createdAt: at(10),
    seq: counter,
    kind: 'message',
    content: { type: 'text', body: `hello ${counter}` },
    ...partial,
  };
}

const photo = (albumId: string, index: number, count: number, extra: Partial<DisplayMessage> = {}) =>
  msg({
    senderId: 'me',
    content: { type: 'media', kind: 'photo', media: { mime: 'image/jpeg', size: 1 }, album: { id: albumId, index, count } },
    ...extra,
  });

function build(messages: DisplayMessage[], extra: Partial<ListInput> = {}): ListItem[] {
  return buildMessageList({
    chat: group,
    messages,
    me: 'me',
    hasOlder: true,
    typing: [],
    stars: [],
    highlightedId: null,
    offersThreads: false,
    inThread: false,
    canOpenQuote: true,
    now: NOW,
    ...extra,
  });
}

/** A compact picture of the list: one short token per item. */
function shape(items: ListItem[]): string[] {
  return items.map((item) => {
    switch (item.type) {
      case 'bubble':
        return `${item.runStart ? 'run' : 'bubble'}:${item.bubble.messages.map((m) => m.id).join('+')}`;
      case 'imported':
        return `imported:${item.batches.length}`;
      case 'thread':
        return `thread:${item.count} ${item.last}`;
      default:
        return `${item.type}:${item.text}`;
    }
  });
}

describe('buildMessageList', () => {
  it.each<[string, () => DisplayMessage[], string[]]>([
    [
      'same sender on two days: two runs with a separator',
      () => [msg({ id: 'a', createdAt: at(9) }), msg({ id: 'b', createdAt: at(10) })],
      ['day:Yesterday', 'run:a', 'day:Today', 'run:b'],
    ],
    [
      'a system message splits one sender into two runs',
      () => [
        msg({ id: 'a' }),
        msg({ id: 's', kind: 'system', content: null, systemText: 'Ana added Gus' }),
        msg({ id: 'b' }),
        msg({ id: 'c' }),
      ],
      ['day:Today', 'run:a', 'note:Ana added Gus', 'run:b', 'bubble:c'],
    ],
    [
      'a system message without description shows nothing but still ends the run',
      () => [msg({ id: 'a' }), msg({ id: 's', kind: 'system', content: null, systemText: null }), msg({ id: 'b' })],
      ['day:Today', 'run:a', 'run:b'],
    ],
    [
      'votes never show; a started call hides behind its later row',
      () => [
        msg({ id: 'v', content: { type: 'vote', poll_id: 'p', options: [0] } }),
        msg({ id: 'c1', content: { type: 'call', call_id: 'k', media: 'voice', event: 'started' } }),
        msg({ id: 'c2', content: { type: 'call', call_id: 'k', media: 'voice', event: 'ended' } }),
        msg({ id: 'c3', content: { type: 'call', call_id: 'z', media: 'video', event: 'started' } }),
      ],
      ['day:Today', 'run:c2', 'bubble:c3'],
    ],
    [
      'an album shows once, in index order, at its first member',
      () => [photo('al', 1, 3, { id: 'p1' }), photo('al', 0, 3, { id: 'p0' }), photo('al', 2, 3, { id: 'p2' }), msg({ id: 'x', senderId: 'me' })],
      ['day:Today', 'run:p0+p1+p2', 'bubble:x'],
    ],
    [
      'a repeated index starts a new group',
      () => [photo('al', 0, 2, { id: 'p0' }), photo('al', 0, 2, { id: 'q0' })],
      ['day:Today', 'run:p0', 'bubble:q0'],
    ],
    [
      'assistant notices become notes and end the run',
      () => [msg({ id: 'a', senderId: 'me' }), msg({ id: 'n', senderId: 'me', content: { type: 'notice', event: 'ostrune_asked' } }), msg({ id: 'b', senderId: 'me' })],
      ['day:Today', 'run:a', 'note:You asked Ostrune about this chat', 'run:b'],
    ],
    [
      'imported batches show once at the first and restart day tracking',
      () => [
        msg({ id: 'i1', content: { type: 'imported', source: 'whatsapp', import_id: 'w', messages: [] } }),
        msg({ id: 'a' }),
        msg({ id: 'i2', content: { type: 'imported', source: 'whatsapp', import_id: 'w', messages: [] } }),
        msg({ id: 'b' }),
      ],
      ['imported:2', 'day:Today', 'run:a', 'bubble:b'],
    ],
    [
      'thread summaries follow their root',
      () => [msg({ id: 'r', replyCount: 1, lastReplyAt: at(10, 14) }), msg({ id: 's', replyCount: 4, lastReplyAt: at(10, 9) })],
      ['day:Today', 'run:r', 'thread:1 reply last at 14:05', 'bubble:s', 'thread:4 replies last at 9:05'],
    ],
  ])('%s', (_name, rows, expected) => {
    const offersThreads = expected.some((t) => t.startsWith('thread:'));
    expect(shape(build(rows(), { offersThreads }))).toEqual(expected);
  });

  it('starts with the encryption notice and the disappearing note only when nothing older remains', () => {
    const chat = { ...group, disappearAfter: 86401 };
    expect(shape(build([], { chat, hasOlder: false }))).toEqual([
      'encryption:Messages are end-to-end encrypted. Your history is backed up so you can get it back. Tap to learn more.',
      'disappearing:New messages disappear 7 days after they are sent.',
    ]);
    expect(build([], { chat, hasOlder: true })).toEqual([]);
  });

  it('names other members on the first bubble of a run, never the user', () => {
    const items = build([msg({ id: 'a', senderId: 'gus' }), msg({ id: 'b', senderId: 'stranger' }), msg({ id: 'c', senderId: 'me' })]);
    const authors = items.flatMap((i) => (i.type === 'bubble' ? [i.author?.name ?? null] : []));
    expect(authors).toEqual(['Gus (Guest)', 'Someone', null]);
    const direct = build([msg({ id: 'a' })], { chat: { ...group, kind: 'direct' } });
    expect(direct.find((i) => i.type === 'bubble')).toMatchObject({ author: null });
  });

  it('spaces a new run more after a bubble with reactions', () => {
    const items = build([
      msg({ id: 'a', reactions: { '👍': ['gus'] } }),
      msg({ id: 'b', senderId: 'gus' }),
      msg({ id: 'c', senderId: 'ana' }),
      msg({ id: 'd', senderId: 'ana' }),
    ]);
    expect(items.flatMap((i) => (i.type === 'bubble' ? [i.spacing] : []))).toEqual(['none', 'afterReactions', 'run', 'none']);
  });

  it('gives an album the weakest status, the last time, merged reactions and the first reply', () => {
    const items = build(
      [
        photo('al', 0, 3, { status: 'read', reactions: { '❤️': ['ana'] } }),
        photo('al', 1, 3, { status: 'sending', createdAt: at(10, 11), reactions: { '❤️': ['me'], '👍': ['gus'] } }),
        photo('al', 2, 3, { status: 'delivered', createdAt: at(10, 10), id: 'p2' }),
      ],
      { stars: ['p2'] },
    );
    const bubble = items.find((i) => i.type === 'bubble');
    expect(bubble?.type === 'bubble' && bubble.bubble).toMatchObject({
      status: { status: 'sending', text: 'Sending' },
      time: '10:05',
      starred: true,
      reactions: [
        { key: '❤️', count: 2, mine: true },
        { key: '👍', count: 1, mine: false },
      ],
    });
  });

  it.each([
    [true, 'Tap to load it.'],
    [false, 'Scroll up to load it.'],
  ])('quotes a message that is not loaded as "Earlier message" (openable %s)', (canOpenQuote, hint) => {
    const items = build([msg({ content: { type: 'text', body: 'hi', reply_to: 'gone' } })], { canOpenQuote });
    const bubble = items.find((i) => i.type === 'bubble');
    expect(bubble?.type === 'bubble' && bubble.bubble.quote).toEqual({ messageId: 'gone', author: 'Earlier message', text: hint, loaded: false });
  });

  it('quotes a loaded message with its author and the plain text the core gives', () => {
    const items = build([
      msg({ id: 'q', senderId: 'me', content: { type: 'text', body: '*bold* move', format: 'md' }, plain: 'bold move' }),
      msg({ content: { type: 'text', body: 'ok', reply_to: 'q' } }),
    ]);
    const quotes = items.flatMap((i) => (i.type === 'bubble' && i.bubble.quote ? [i.bubble.quote] : []));
    expect(quotes).toEqual([{ messageId: 'q', author: 'You', text: 'bold move', loaded: true }]);
  });

  it('labels own read messages in groups "Read by everyone" and marks failed unsent text for retry', () => {
    const items = build([
      msg({ senderId: 'me', status: 'read' }),
      msg({ senderId: 'me', seq: 0, status: 'failed' }),
      photo('solo', 0, 2, { seq: 0, status: 'failed' }),
    ]);
    const bubbles = items.flatMap((i) => (i.type === 'bubble' ? [i.bubble] : []));
    expect(bubbles.map((b) => [b.status?.text, b.failed])).toEqual([
      ['Read by everyone', false],
      ['Failed', true],
      ['Failed', false],
    ]);
  });

  it('ends with the typing line', () => {
    expect(shape(build([], { typing: ['ana', 'gus'] }))).toEqual(['typing:Ana and Gus']);
  });
});
