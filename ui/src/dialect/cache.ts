import type { Block, MentionRef } from './nodes';
import { parseBody } from './parse';

const LIMIT = 2000;
const cache = new Map<string, Block[]>();

/** parseBody with the last 2000 results kept, since lists re-render the same bodies often. */
export function parseCached(body: string, format: 'md' | undefined | null, mentions: MentionRef[]): Block[] {
  const key = `${format ?? ''}\u0000${mentions.map((m) => `${m.id}\u0001${m.name}`).join('\u0002')}\u0000${body}`;
  const hit = cache.get(key);
  if (hit) {
    cache.delete(key);
    cache.set(key, hit);
    return hit;
  }
  const blocks = parseBody(body, format, mentions);
  cache.set(key, blocks);
  if (cache.size > LIMIT) cache.delete(cache.keys().next().value!);
  return blocks;
}
