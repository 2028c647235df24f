import { describe, expect, it } from 'vitest';
import { emojiMatching, searchEmoji } from './emoji';
import { EMOJI } from './emoji-table';

const table = [
  ['smile_cat', '😸'],
  ['cat', '🐱'],
  ['smile', '😄'],
  ['scream_cat', '🙀'],
  ['concat', '🔗'],
] as const;

describe('emoji for a query', () => {
  it.each([
    ['cat', ['cat', 'smile_cat', 'scream_cat']],
    ['smile', ['smile', 'smile_cat']],
    ['SMI', ['smile_cat', 'smile']],
    ['dog', []],
    ['', []],
  ])('%j offers %j', (query, shortcodes) => {
    expect(emojiMatching(table, query).map((entry) => entry.shortcode)).toEqual(shortcodes);
  });

  it('offers at most 8', () => {
    const many = Array.from({ length: 12 }, (_, i) => [`heart${i}`, '❤️'] as const);
    expect(emojiMatching(many, 'heart')).toHaveLength(8);
  });

  it('can type every shortcode of the table, each once', () => {
    const shortcodes = EMOJI.map(([shortcode]) => shortcode);
    expect(new Set(shortcodes).size).toBe(shortcodes.length);
    for (const shortcode of shortcodes) expect(shortcode).toMatch(/^[a-z0-9_+-]+$/);
  });

  it('loads the table on first search', async () => {
    expect(await searchEmoji('tada')).toEqual([{ shortcode: 'tada', emoji: '🎉' }]);
    expect((await searchEmoji('+1'))[0]).toEqual({ shortcode: '+1', emoji: '👍' });
  });
});
