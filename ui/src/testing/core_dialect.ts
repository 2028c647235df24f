// The core's reading of message bodies, for tests of the composer's
// conversions, which run without the core: answered from a table the core's
// parser wrote (scripts/gen-dialect-fixture). With VELNA_DIALECT_RECORD set
// to a folder, every body asked for is noted there (and those the table
// lacks as well, apart), so the script can write the table anew.
import { appendFileSync } from 'node:fs';
import { join } from 'node:path';
import { threadId } from 'node:worker_threads';
import type { Block, MentionName } from '../core/surface.gen';
import table from './dialect_fixture.json?raw';

interface Entry {
  body: string;
  format: 'md' | null;
  mentions: MentionName[];
  blocks: Block[];
}

const keyOf = (body: string, format: 'md' | null, mentions: MentionName[]) =>
  JSON.stringify([body, format, mentions.map((m) => [m.id, m.name])]);

const entries = JSON.parse(table) as Entry[];
const known = new Map(entries.map((e) => [keyOf(e.body, e.format, e.mentions), e.blocks]));

/** The blocks the core parses the body into (format absent: plain). */
export function coreParse(body: string, format?: 'md' | null, mentions: MentionName[] = []): Block[] {
  const input = { body, format: format ?? null, mentions: mentions.map(({ id, name }) => ({ id, name })) };
  const blocks = known.get(keyOf(input.body, input.format, input.mentions));
  const record = process.env.VELNA_DIALECT_RECORD;
  if (record) {
    const line = `${JSON.stringify(input)}\n`;
    appendFileSync(join(record, `${process.pid}-${threadId}.jsonl`), line);
    if (!blocks) appendFileSync(join(record, `${process.pid}-${threadId}.missing`), line);
  }
  if (blocks) return blocks;
  if (record) return body ? [{ type: 'paragraph', content: [{ type: 'text', text: body }] }] : [];
  throw new Error(`${JSON.stringify(body)} is not in the dialect fixture; run scripts/gen-dialect-fixture`);
}
