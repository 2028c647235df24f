import { describe, expect, it } from 'vitest';
import { buildImportedRun, type ImportedMessage } from './imported_run';
import type { DisplayMessage } from '../core/surface.gen';

const NOW = new Date(2026, 3, 10, 12);
const members = [{ id: 'me', name: 'Mara Quill' }, { id: 'ana', name: 'Ana Bell' }];

const batch = (id: string, messages: ImportedMessage[], createdAt = new Date(2026, 3, 9, 8).toISOString()): DisplayMessage => ({
  id, clientId: null, chatId: 'c', senderId: 'me', createdAt, seq: 1, kind: 'message',
  content: { type: 'imported', source: 'whatsapp', import_id: 'w', messages },
});
const entry = (id: string, day: number, extra: Partial<ImportedMessage> = {}): ImportedMessage => ({
  id, original_time: new Date(2026, 3, day, 9, 30).toISOString(), original_sender: 'Bob', body: `b${id}`, ...extra,
});

describe('buildImportedRun', () => {
  it('de-duplicates, sorts by time, names authors once per stretch and closes with the importer note', () => {
    const items = buildImportedRun(
      [batch('b1', [entry('2', 9), entry('1', 8, { sender_id: 'ana' })]), batch('b2', [entry('2', 9, { body: 'dup' }), entry('3', 9, { system: true, body: 'Bob left' }), entry('4', 9, { sender_id: 'me' })])],
      'me', members, 60, NOW,
    );
    expect(items.map((i) => (i.type === 'bubble' ? `bubble:${i.author}:${i.text}:${i.outgoing}` : `${i.type}:${i.text}`))).toEqual([
      'day:Wednesday 8 April',
      'bubble:Ana Bell:b1:false',
      'day:Yesterday',
      'bubble:Bob:b2:false',
      'note:Bob left',
      'bubble:Mara Quill:b4:true',
      'end:You imported 4 messages from WhatsApp on 9 April 2026',
    ]);
  });

  it.each([
    [{ deleted: true }, 'This message was deleted.', true],
    [{ omitted: 'sticker', body: '' }, 'Sticker not included in the export', true],
    [{ omitted: 'hologram', body: 'hi' }, 'Media not included in the export: hi', true],
    [{ media: { name: 'a.pdf' }, body: 'caption' }, 'caption', false],
  ])('words %j as %j', (extra, text, italic) => {
    const bubble = buildImportedRun([batch('b', [entry('1', 9, extra)])], 'me', members, 60, NOW).find((i) => i.type === 'bubble');
    expect(bubble).toMatchObject({ text, italic });
  });

  it('shows the last messages first and offers at most 240 earlier ones at a time', () => {
    const many = Array.from({ length: 400 }, (_, k) => entry(String(k).padStart(3, '0'), 9));
    const items = buildImportedRun([batch('b', many)], 'me', members, 60, NOW);
    expect(items[0]).toMatchObject({ type: 'earlier', text: 'Show 240 earlier imported messages' });
    expect(items.filter((i) => i.type === 'bubble')).toHaveLength(60);
    expect(buildImportedRun([batch('b', many)], 'me', members, 300, NOW)[0]).toMatchObject({ text: 'Show 100 earlier imported messages' });
    expect(items.at(-1)).toMatchObject({ text: 'You imported 400 messages from WhatsApp on 9 April 2026' });
  });
});
