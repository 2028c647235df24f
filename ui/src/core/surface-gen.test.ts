import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const script = new URL('../../../scripts/gen-surface.mjs', import.meta.url).pathname;

describe('generated surface types', () => {
  it('match the schema (run scripts/gen-surface.mjs after changing it)', () => {
    const fresh = execFileSync(process.execPath, [script, '--stdout'], { encoding: 'utf8' });
    expect(readFileSync(new URL('./surface.gen.ts', import.meta.url), 'utf8')).toBe(fresh);
  });
});
