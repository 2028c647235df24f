import type { Person } from '../core/surface.gen';

export const TITLE_LIMIT = 80;

/**
 * The call that starts a chat with the people chosen: a direct chat for one,
 * else a group titled as the user wrote, or by the people's names.
 */
export function startCall(chosen: Person[], title: string): { op: 'createDirect' | 'createGroup'; args: Record<string, unknown> } | null {
  if (chosen.length === 0) return null;
  if (chosen.length === 1) return { op: 'createDirect', args: { userId: chosen[0].id } };
  const named = title.trim() || chosen.map((person) => person.name).join(', ');
  return { op: 'createGroup', args: { title: [...named].slice(0, TITLE_LIMIT).join(''), userIds: chosen.map((person) => person.id) } };
}

/** `people` with `more` added after them, each person once. */
export function withPeople(people: Person[], more: Person[]): Person[] {
  const seen = new Set(people.map((person) => person.id));
  return [...people, ...more.filter((person) => !seen.has(person.id) && seen.add(person.id))];
}
