import { describe, expect, it } from 'vitest';
import { bodyToContent, serialize } from '../composer/document';
import type { Block } from './nodes';
import { parseBody } from './parse';
import { plainText } from './plain';

const para = (...children: unknown[]) => [{ type: 'paragraph', children }] as Block[];
const text = (t: string) => ({ type: 'text', text: t });

describe('parseBody', () => {
  it.each<[string, 'md' | undefined, Block[]]>([
    ['*x*', 'md', para({ type: 'bold', children: [text('x')] })],
    ['**x**', 'md', para(text('**x**'))],
    ['*a*b', 'md', para(text('*a*b'))],
    ['*x*', undefined, para(text('*x*'))],
    ['a\r\nb', undefined, para(text('a\nb'))],
    ['see https://a.example/x). ok', 'md', para(text('see '), { type: 'link', href: 'https://a.example/x', children: [text('https://a.example/x')], auto: true }, text('). ok'))],
    ['`` a ``', 'md', para({ type: 'code', text: 'a' })],
    ['[t](javascript:x)', 'md', para(text('[t](javascript:x)'))],
    ['#dev-- and a#b', 'md', para({ type: 'channel', name: 'dev' }, text('-- and a#b'))],
    ['```\ncode', 'md', [{ type: 'code', language: null, text: 'code' }]],
    ['``` one line ```', 'md', [{ type: 'code', language: null, text: ' one line ' }]],
    ['\n\npara\n\n', 'md', para(text('para'))],
  ])('%j (%s)', (body, format, blocks) => {
    expect(parseBody(body, format)).toEqual(blocks);
  });

  it('finds the longest mentioned name first', () => {
    const mentions = [
      { id: 'a', name: 'Ana' },
      { id: 'b', name: 'Ana Bell' },
    ];
    expect(parseBody('hi @Ana Bell', undefined, mentions)).toEqual(para(text('hi '), { type: 'mention', id: 'b', name: 'Ana Bell' }));
  });

  it('renders lists as numbered or bulleted lines with nesting', () => {
    expect(plainText(parseBody('3. a\n  - b\n4. c', 'md'))).toBe('3. a\n  • b\n4. c');
  });

  // Long hostile bodies must be read and written in bounded work; these used
  // to take minutes when every opener rescanned its line.
  it.each([
    ['unclosed emphasis', '*a '.repeat(10000)],
    ['brackets', '['.repeat(20000)],
    ['backticks', '*a `'.repeat(5000)],
    ['closing parentheses after a link', `http://x.example/${')'.repeat(50000)}`],
    ['mixed marks', '*_~a '.repeat(8000)],
    ['list items', '  - a\n'.repeat(10000)],
  ])('reads and writes back %s', (_name, body) => {
    const value = serialize(bodyToContent(body, 'md', []));
    expect(value.body.length).toBeGreaterThan(0);
  }, 60_000);
});
