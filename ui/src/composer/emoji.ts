// The emoji the composer offers for a ":" query: the shortcode itself first,
// then shortcodes that begin with the query, then those with a word (after
// "_") that does; each group in the table's order, at most 8 in all.
import type { EmojiSuggestion } from './Composer';
import { MAX_SUGGESTIONS } from './triggers';

type Table = ReadonlyArray<readonly [string, string]>;

export function emojiMatching(table: Table, query: string): EmojiSuggestion[] {
  const wanted = query.toLowerCase();
  if (!wanted) return [];
  const groups: EmojiSuggestion[][] = [[], [], []];
  for (const [shortcode, emoji] of table) {
    const group = shortcode === wanted ? 0 : shortcode.startsWith(wanted) ? 1 : shortcode.includes(`_${wanted}`) ? 2 : -1;
    if (group >= 0) groups[group].push({ shortcode, emoji });
  }
  return groups.flat().slice(0, MAX_SUGGESTIONS);
}

let table: Promise<Table> | null = null;

/** Searches the emoji table, loading it on the first call (short queries only warm it). */
export async function searchEmoji(query: string): Promise<EmojiSuggestion[]> {
  // A failed load is tried again on the next search.
  table ??= import('./emoji-table').then(
    (module) => module.EMOJI,
    (error: unknown) => {
      table = null;
      throw error;
    },
  );
  return emojiMatching(await table, query);
}
