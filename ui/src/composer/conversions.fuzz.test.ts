import { describe, expect, it } from 'vitest';
import type { Node as PMNode } from 'prosemirror-model';
import { coreParse } from '../testing/core_dialect';
import { bodyToContent, serialize } from './document';

// Seeded so a failure names a reproducible case.
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const PIECES = ['a', 'b', ' ', '\n', '*', '_', '~', '`', '```', '\\', '[', ']', '(', ')', '>', '- ', '1. ', '  ', '#', '@Ana', 'https://x.example/', 'mailto:a@b.c', '.', 'é', '\t', '\r\n'];
const mentions = [{ id: 'u1', name: 'Ana' }];

function body(next: () => number): string {
  const length = Math.floor(next() * 24);
  return Array.from({ length }, () => PIECES[Math.floor(next() * PIECES.length)]).join('');
}

/** What a reader sees of a document: its text, mentions as "@" and the name, blocks on lines. */
const seen = (doc: PMNode) => doc.textBetween(0, doc.content.size, '\n', (leaf) => (leaf.type.name === 'hard_break' ? '\n' : `${leaf.type.name === 'channel' ? '#' : '@'}${leaf.attrs.label}`));

describe('conversions over generated bodies', () => {
  // Escapes may be written differently on a second pass (a value without
  // marks is plain text), but what a reader sees must never change. Bodies
  // are read as the core reads them (the fixture holds its answers).
  it('never throw, and a serialised value reads back to what was written', () => {
    const next = random(20261212);
    for (let n = 0; n < 1500; n++) {
      const text = body(next);
      const format = next() < 0.8 ? 'md' : undefined;
      const doc = bodyToContent(coreParse(text, format, mentions), format);
      const once = serialize(doc);
      // A stored value is read back with its own mentions only.
      const own = mentions.filter((m) => once.mentions.includes(m.id));
      const back = bodyToContent(coreParse(once.body, once.format, own), once.format);
      // Soft, so one run lists every failing body (and notes every body it reads).
      expect.soft({ text, seen: seen(back).trimEnd() }).toEqual({ text, seen: seen(doc).trimEnd() });
      expect.soft(serialize(back).mentions).toEqual(once.mentions);
    }
    // Generous: the machine may be shared; this guards against hangs, not speed.
  }, 120_000);
});
