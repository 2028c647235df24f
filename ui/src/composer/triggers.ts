// What the text before the cursor asks for: a suggestion list, a code block
// from a typed fence, or an emoji shortcode to replace.

export const MAX_SUGGESTIONS = 8;
const MAX_MENTION_QUERY = 40;

export type SuggestionKind = 'people' | 'channels' | 'emoji';

export interface Trigger {
  kind: SuggestionKind;
  query: string;
  /** Offset of the trigger character in the text. */
  at: number;
  /** False for emoji queries too short to search (they only warm the emoji data). */
  searchable: boolean;
}

const opensAfter = (text: string, at: number) => at === 0 || /[\s(]/.test(text[at - 1]);

/** The suggestion trigger ending at the end of `before` (the block's text up to the cursor). */
export function findTrigger(before: string): Trigger | null {
  const line = before.slice(before.lastIndexOf('\n') + 1);
  const offset = before.length - line.length;
  for (let at = line.length - 1; at >= 0; at--) {
    const c = line[at];
    if (c !== '@' && c !== '#' && c !== ':') continue;
    if (!opensAfter(line, at)) continue;
    const query = line.slice(at + 1);
    if (c === '@') {
      if (query.length > MAX_MENTION_QUERY) return null;
      return { kind: 'people', query, at: offset + at, searchable: true };
    }
    if (c === '#') {
      return /\s/.test(query) ? null : { kind: 'channels', query, at: offset + at, searchable: true };
    }
    if (!/^[A-Za-z0-9_+-]*$/.test(query)) continue;
    return { kind: 'emoji', query, at: offset + at, searchable: query.length >= 2 };
  }
  return null;
}

/** A just-typed ":shortcode:" at the end of `before`, with where it starts. */
export function typedShortcode(before: string): { shortcode: string; at: number } | null {
  const m = /(^|[\s(]):([A-Za-z0-9_+-]+):$/.exec(before);
  return m ? { shortcode: m[2], at: m.index + m[1].length } : null;
}

/** The language of a paragraph that is only a typed fence ("```" and an optional name). */
export function fenceLanguage(paragraph: string): string | null | undefined {
  const m = /^```([A-Za-z0-9_#+.-]*)$/.exec(paragraph);
  if (!m) return undefined;
  return m[1] ? m[1].toLowerCase() : null;
}
