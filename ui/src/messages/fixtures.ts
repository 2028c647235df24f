import type { Block, ChatInfo, DisplayMessage } from '../core/surface.gen';

export const sampleGroup: ChatInfo = {
  id: 'c1',
  kind: 'group',
  title: 'Walkers',
  members: [
    { id: 'me', name: 'Mara Quill' },
    { id: 'ana', name: 'Ana Bell' },
    { id: 'gus', name: 'Gus Orr', guest: true },
  ],
};

const paragraph = (i: number): Block => ({
  type: 'paragraph',
  content: [
    { type: 'text', text: 'message ' },
    { type: 'bold', children: [{ type: 'text', text: String(i) }] },
    { type: 'text', text: ' with a ' },
    { type: 'link', href: `https://velna.example/${i}`, auto: false, children: [{ type: 'text', text: 'link' }] },
  ],
});

/** A long mixed history: runs of senders, days, formatted text, replies, reactions and albums. */
export function longHistory(count: number, start = new Date(2025, 0, 1, 8, 0)): DisplayMessage[] {
  const senders = ['me', 'ana', 'gus'];
  return Array.from({ length: count }, (_, i): DisplayMessage => {
    const album = i % 50 >= 45 ? { id: `al${Math.floor(i / 50)}`, index: (i % 50) - 45, count: 5 } : null;
    return {
      id: `m${i}`,
      clientId: `c${i}`,
      chatId: 'c1',
      senderId: senders[Math.floor(i / 3) % 3],
      createdAt: new Date(start.getTime() + i * 7 * 60_000).toISOString(),
      seq: i + 1,
      kind: 'message',
      status: 'read',
      reactions: i % 11 === 0 ? { '👍': ['ana', 'me'] } : {},
      content: album
        ? { type: 'media', kind: 'photo', media: { mime: 'image/jpeg', size: 10 }, album }
        : { type: 'text', body: `message *${i}* with a [link](https://velna.example/${i})`, format: 'md', reply_to: i % 13 === 0 && i > 0 ? `m${i - 5}` : undefined },
      // As the core parses that body.
      blocks: album ? null : [paragraph(i)],
      plain: album ? null : `message ${i} with a link`,
    };
  });
}
