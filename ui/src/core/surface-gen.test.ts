import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const script = new URL('../../../scripts/gen-surface.mjs', import.meta.url).pathname;

/** Runs the generator over schema files given as name → content. */
function generate(files: Record<string, unknown>) {
  const dir = mkdtempSync(join(tmpdir(), 'surface-'));
  try {
    for (const [name, content] of Object.entries(files)) writeFileSync(join(dir, name), JSON.stringify(content));
    const run = spawnSync(process.execPath, [script, '--stdout', '--schema', dir], { encoding: 'utf8' });
    return { ok: run.status === 0, out: run.stdout, err: run.stderr };
  } finally {
    rmSync(dir, { recursive: true });
  }
}

describe('generated surface types', () => {
  it('match the schema (run scripts/gen-surface.mjs after changing it)', () => {
    const fresh = execFileSync(process.execPath, [script, '--stdout'], { encoding: 'utf8' });
    expect(readFileSync(new URL('./surface.gen.ts', import.meta.url), 'utf8')).toBe(fresh);
  });

  it('writes every form, optional fields, and arguments that may be left out', () => {
    const { ok, out } = generate({
      'a.json': {
        types: {
          Item: { object: { id: 'string', 'odd-name': { array: 'number' }, note: 'string' }, optional: ['note'] },
          Mode: { union: [{ literal: 'on' }, 'null'] },
        },
        operations: { find: { args: { query: 'string', mode: { ref: 'Mode' } }, result: { map: { ref: 'Item' } } } },
        slices: { items: { key: 'string', value: { array: { ref: 'Item' } } } },
      },
    });
    expect(ok).toBe(true);
    expect(out).toContain('export type Item = { id: string; "odd-name": Array<number>; note?: string };');
    expect(out).toContain('  find: { args: { query: string; mode: Mode }; result: Record<string, Item> };');
    expect(out).toContain('  items: { key: string; value: Array<Item> };');
  });

  it('writes ids, which the core checks, as strings', () => {
    const { ok, out } = generate({
      'a.json': {
        operations: { open: { args: { chatId: 'id', mentions: { union: [{ array: 'id' }, 'null'] } }, result: 'null' } },
        slices: { view: { key: 'id', value: 'null' } },
      },
    });
    expect(ok).toBe(true);
    expect(out).toContain('  open: { args: { chatId: string; mentions?: Array<string> | null }; result: null };');
    expect(out).toContain('  view: { key: string; value: null };');
  });

  it.each([
    ['a name defined twice', { 'a.json': { types: { T: 'string' } }, 'b.json': { types: { T: 'number' } } }, 'type "T" is also defined in a.json'],
    ['an unknown ref', { 'a.json': { types: { T: { ref: 'Nope' } } } }, 'refers to the unknown type "Nope"'],
    ['an unknown form', { 'a.json': { types: { T: { tuple: ['string'] } } } }, 'unknown form "tuple"'],
    ['an unknown plain type', { 'a.json': { types: { T: 'int' } } }, 'unknown type "int"'],
    ['an optional field that is not there', { 'a.json': { types: { T: { object: { a: 'string' }, optional: ['b'] } } } }, '"optional" lists fields'],
    ['a slice key of another kind', { 'a.json': { slices: { s: { key: 'number', value: 'string' } } } }, 'a slice has "key"'],
  ])('refuses %s', (_, files, message) => {
    const { ok, err } = generate(files);
    expect(ok).toBe(false);
    expect(err).toContain(message);
  });
});
