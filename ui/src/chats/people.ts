// Who the composer offers after "@": the open chat's members other than the
// user, whose name or one of its words begins with the query. Names that begin
// with it come first, each group by name; letters match regardless of case and
// accents.
import type { PersonSuggestion } from '../composer/Composer';
import { MAX_SUGGESTIONS } from '../composer/triggers';
import type { ChatMember } from '../core/surface.gen';

const folded = (text: string) =>
  text
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLocaleLowerCase()
    .replace(/\s+/g, ' ')
    .trim();

const byName = new Intl.Collator(undefined, { sensitivity: 'base' });

/** How well `name` matches `query` (both folded): 0 from its start, 1 from a later word, null not at all. */
function rank(name: string, query: string): 0 | 1 | null {
  if (name.startsWith(query)) return 0;
  for (let at = name.indexOf(' '); at >= 0; at = name.indexOf(' ', at + 1)) {
    if (name.startsWith(query, at + 1)) return 1;
  }
  return null;
}

export function peopleMatching(members: readonly ChatMember[], me: string, query: string): PersonSuggestion[] {
  const wanted = folded(query);
  const seen = new Set<string>([me]);
  const found: Array<{ member: ChatMember; rank: 0 | 1 }> = [];
  for (const member of members) {
    if (seen.has(member.id)) continue;
    seen.add(member.id);
    const r = rank(folded(member.name), wanted);
    if (r !== null) found.push({ member, rank: r });
  }
  found.sort((a, b) => a.rank - b.rank || byName.compare(a.member.name, b.member.name));
  return found.slice(0, MAX_SUGGESTIONS).map(({ member }) => ({ id: member.id, name: member.name, avatarUrl: member.avatarUrl ?? null }));
}
